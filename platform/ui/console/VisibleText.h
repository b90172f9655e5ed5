// Bytes nobody vouches for, made into text a terminal shows and never obeys:
// the window's texts (a typed port or file name, a status, a label). The
// device's own output goes through TerminalText, in the stand-ins every
// front end shows for it.
//
// Principles of operation:
//  - Printable ASCII passes as it is; a backslash becomes "\\" so that what
//    follows can never be mistaken for one of our own escapes.
//  - Every other byte (C0 controls, DEL, and all of 0x80-0xFF, where 0x9B is
//    a CSI on terminals that take 8-bit controls) becomes "\xNN". No escape
//    sequence, bell, backspace or title string survives: the device can
//    neither move the cursor nor change the terminal's state.
//  - Line ends: CR LF, LF CR, a lone CR and a lone LF are each one line
//    break ("\n"). A lone CR is a break rather than a return to the start of
//    the line, so a device cannot overwrite what it said before.
//  - A tab becomes spaces up to the next multiple of eight columns.
//  - The result has one column per byte, which the screen relies on when it
//    wraps and clips rows.
//  - The state (a CR waiting for its LF, the column) carries across Feed()
//    calls, so a CR LF split between two bursts is still one break.
#pragma once

#include <string>
#include <string_view>

namespace ui::console {

class VisibleText {
public:
    // Appends the visible form of data to out.
    void Feed(std::string_view data, std::string& out);
    void Reset();
    // Column of the next character on its line.
    int Column() const { return m_column; }

    // One text at once (a window text, a typed file name).
    static std::string Of(std::string_view text);
    // A text of the program's own or the user's (a path, a file name, a
    // port's device): shown as typed, backslashes and all, with its
    // non-ASCII characters when they are well-formed UTF-8. Controls (C0,
    // DEL, and C1 in their UTF-8 form) and bytes that are no UTF-8 still
    // become "\xNN", so such a text cannot drive the terminal either; it
    // may take fewer columns than bytes.
    static std::string OwnText(std::string_view text);

private:
    char m_pairWith = 0;  // the byte that would complete a CR LF or LF CR pair
    int m_column = 0;
};

}  // namespace ui::console
