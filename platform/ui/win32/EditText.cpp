#include "platform/ui/win32/EditText.h"

namespace ui_win32 {

void EditText::DecodeAppend(std::string_view bytes, std::wstring& out) {
    m_decoded.clear();
    m_decoder.DecodeAppend(bytes, m_decoded);
    for (const char ch : m_decoded) {
        if (ch == '\n')
            out += L"\r\n";
        else
            out += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    }
}

}  // namespace ui_win32
