/*
 * Decodes in one pass, byte by byte, onto the end of the caller's string.
 */
#include "platform/ui/win32/DeviceText.h"

namespace ui_win32 {

void DeviceText::DecodeAppend(const char* data, size_t size, std::wstring& out) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const bool afterCr = m_afterCr;
        m_afterCr = false;
        if (b == '\r') {
            out += L"\r\n";
            m_afterCr = true;
        } else if (b == '\n') {
            // The CR has already written the whole break: CR LF gives one, LF CR gives two.
            if (!afterCr) out += L"\r\n";
        } else if (b == '\t') {
            out += L'\t';
        } else if (b < 0x20 || b == 0x7F) {
            out += L'^';
            // Flipping one bit gives the character after the caret: 0x07 becomes 0x47 (G), 0x7F
            // becomes 0x3F (?).
            out += static_cast<wchar_t>(b ^ 0x40);
        } else if ((b >= 0x80 && b < 0xA0) || b == 0xAD) {
            out += L'<';
            out += kDigits[b >> 4];
            out += kDigits[b & 0xF];
            out += L'>';
        } else {
            out += static_cast<wchar_t>(b);
        }
    }
}

}  // namespace ui_win32
