// The device's output as the edit control takes it: the stand-ins every
// front end shows (ui::DeviceText), each line broken with CR LF, which is
// the only line break a multi-line edit control draws, and each Latin-1
// character widened to its UTF-16 one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ui/DeviceText.h"

namespace ui_win32 {

class EditText {
public:
    // Keeps the state between calls: a CR at the end of one chunk and an LF
    // at the start of the next are one line break, as they are in one chunk.
    void DecodeAppend(std::string_view bytes, std::wstring& out);
    void Reset() { m_decoder.Reset(); }

private:
    ui::DeviceText m_decoder;
    std::string m_decoded;
};

}  // namespace ui_win32
