// What the device sends, as text for the output box. The bytes are untrusted:
// each one is one Latin-1 character and nothing is ever interpreted. CR, LF
// and CR LF end a line (the edit control wants CR LF), TAB stays a tab,
// every other control character is shown in caret notation (^G for BEL, ^[
// for ESC, ^? for DEL), the C1 controls and the invisible soft hyphen as
// <9B>. The same stand-ins as the other front ends show, so a log reads the
// same whichever front end showed it.
#pragma once

#include <cstddef>
#include <string>

namespace ui_win32 {

class DeviceText {
public:
    // Keeps the state between calls: a CR at the end of one chunk and an LF
    // at the start of the next are one line break, as they are in one chunk.
    void DecodeAppend(const char* data, size_t size, std::wstring& out);
    void Reset() { m_afterCr = false; }

private:
    bool m_afterCr = false;
};

}  // namespace ui_win32
