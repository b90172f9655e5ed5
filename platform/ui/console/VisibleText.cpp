/*
 * Rewrites bytes so that a terminal shows them instead of obeying them. Feed() takes a stream
 * piece by piece, keeping the column and a half-seen line break between calls until Reset(); Of()
 * runs one whole text through a fresh instance. OwnText() differs in letting backslashes and
 * well-formed UTF-8 through as they are, and hands the rest to Feed().
 */
#include "platform/ui/console/VisibleText.h"

#include <cstdint>

namespace ui::console {

namespace {
constexpr char kHex[] = "0123456789abcdef";
}

void VisibleText::Feed(std::string_view data, std::string& out) {
    for (char ch : data) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n') {
            // "\r\n" and "\n\r" are one break each, even when split across two calls, since the
            // awaited partner is remembered; "\n\n" gives two.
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
            // At least one space, up to the next multiple of 8: column 3 gets five, column 8 gets
            // eight.
            do {
                out += ' ';
                ++m_column;
            } while (m_column % 8 != 0);
        } else if (c == '\\') {
            // Doubled so that a literal "\x1b" in the data cannot be mistaken for an escaped byte.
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

std::string VisibleText::OwnText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Line breaks, tabs and controls as Feed() makes them; a character shown
    // as it is stands for one column there (a space fed aside).
    VisibleText v;
    std::string aside;
    auto shownAsIs = [&](std::string_view character) {
        out.append(character);
        // The space lands in a scratch string; feeding it moves the column on by one and ends a
        // pending line break pair.
        aside.clear();
        v.Feed(" ", aside);
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shownAsIs(text.substr(i, 1));
            ++i;
            continue;
        }
        if (c < 0x80) {
            v.Feed(text.substr(i, 1), out);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of a character that is no control.
        const size_t n = c >= 0xF0 && c <= 0xF4  ? 4
                         : c >= 0xE0 && c < 0xF0 ? 3
                         : c >= 0xC2 && c < 0xE0 ? 2
                                                 : 0;
        bool ok = n > 0 && i + n <= text.size();
        uint32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
        for (size_t k = 1; ok && k < n; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses the controls U+0080 to U+009F, overlong forms, surrogates and values above
        // U+10FFFF. The bytes E2 82 AC give 0x20AC and pass.
        ok = ok && cp >= 0xA0 && !(n == 3 && cp < 0x800) && !(n == 4 && cp < 0x10000) &&
             cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            shownAsIs(text.substr(i, n));
            i += n;
        } else {
            // Only this one byte is escaped and the scan resumes at the next, so a broken sequence
            // cannot swallow a good character after it.
            v.Feed(text.substr(i, 1), out);
            ++i;
        }
    }
    return out;
}

}  // namespace ui::console
