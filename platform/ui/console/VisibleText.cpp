#include "platform/ui/console/VisibleText.h"

namespace ui::console {

namespace {
constexpr char kHex[] = "0123456789abcdef";
}

void VisibleText::Feed(std::string_view data, std::string& out) {
    for (char ch : data) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n') {
            if (m_pairWith == ch) {
                m_pairWith = 0;
                continue;
            }
            out += '\n';
            m_column = 0;
            m_pairWith = c == '\r' ? '\n' : '\r';
            continue;
        }
        m_pairWith = 0;
        if (c == '\t') {
            do {
                out += ' ';
                ++m_column;
            } while (m_column % 8 != 0);
        } else if (c == '\\') {
            out += "\\\\";
            m_column += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
            ++m_column;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
            m_column += 4;
        }
    }
}

void VisibleText::Reset() {
    m_pairWith = 0;
    m_column = 0;
}

std::string VisibleText::Of(std::string_view text) {
    VisibleText v;
    std::string out;
    out.reserve(text.size());
    v.Feed(text, out);
    return out;
}

}  // namespace ui::console
