// The device's output as the terminal shows it: the stand-ins every front
// end shows (DeviceText), laid out for a screen that counts one column a
// byte and obeys whatever it is given.
//
// Principles of operation:
//  - DeviceText decides what each byte is; this class only writes it down.
//    Its line breaks are "\n" and its stand-ins (^G, <9B>) are ASCII already.
//  - A tab becomes spaces up to the next multiple of eight columns.
//  - A Latin-1 character above 0x9F is written as its byte in the form of
//    the other stand-ins (<E9>): the terminal's encoding is not ours to
//    guess, and a UTF-8 sequence would take two bytes for one column.
//  - So the result is printable ASCII and "\n" only: the device can neither
//    move the cursor nor change the terminal's state.
//  - The state (a CR waiting for its LF, the column) carries across Feed()
//    calls, so a CR LF split between two bursts is still one break.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/DeviceText.h"

namespace ui::console {

class TerminalText {
public:
    // Appends the terminal's form of the device's bytes to out.
    void Feed(std::string_view bytes, std::string& out);
    void Reset();
    // Column of the next character on its line.
    int Column() const { return m_column; }

    static std::string Of(std::string_view bytes);

private:
    ui::DeviceText m_decoder;
    std::string m_decoded;
    int m_column = 0;
};

}  // namespace ui::console
