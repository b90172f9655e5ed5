#include "platform/ui/console/TerminalText.h"

namespace ui::console {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

void TerminalText::Feed(std::string_view bytes, std::string& out) {
    m_decoded.clear();
    m_decoder.DecodeAppend(bytes, m_decoded);
    for (const char ch : m_decoded) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += '\n';
            m_column = 0;
        } else if (c == '\t') {
            do {
                out += ' ';
                ++m_column;
            } while (m_column % 8 != 0);
        } else if (c < 0x80) {
            out += ch;
            ++m_column;
        } else {
            out += '<';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
            out += '>';
            m_column += 4;
        }
    }
}

void TerminalText::Reset() {
    m_decoder.Reset();
    m_column = 0;
}

std::string TerminalText::Of(std::string_view bytes) {
    TerminalText t;
    std::string out;
    out.reserve(bytes.size());
    t.Feed(bytes, out);
    return out;
}

}  // namespace ui::console
