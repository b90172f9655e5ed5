/*
 * Turns received bytes into displayable text, one byte at a time, with an output for every value.
 * Decode wraps DecodeAppend, which does the work; both share the one flag carried from call to
 * call, so the chunks of a stream must go through the same object in order.
 */
#include "platform/ui/qt/DeviceTextDecoder.h"

namespace ui::qt {

QString DeviceTextDecoder::Decode(const char* data, size_t size, std::vector<Span>* controls) {
    QString out;
    out.reserve(static_cast<qsizetype>(size));
    DecodeAppend(data, size, out, controls);
    return out;
}

void DeviceTextDecoder::DecodeAppend(const char* data, size_t size, QString& out,
                                     std::vector<Span>* controls) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto standIn = [&](auto&& write) {
        qsizetype start = out.size();
        write();
        if (controls) {
            if (!controls->empty() && controls->back().start + controls->back().length == start)
                controls->back().length += out.size() - start;  // one span for a run of them
            else
                controls->push_back({start, out.size() - start});
        }
    };
    for (size_t i = 0; i < size; ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        bool afterCr = m_afterCr;
        m_afterCr = false;
        if (b == '\r') {
            out += QLatin1Char('\n');
            m_afterCr = true;
        } else if (b == '\n') {
            if (!afterCr) out += QLatin1Char('\n');
        } else if (b == '\t') {
            out += QLatin1Char('\t');
        } else if (b < 0x20 || b == 0x7F) {
            standIn([&] {
                out += QLatin1Char('^');
                // Flipping bit 6 gives the caret character: 0x1B becomes 0x5B, '[', and 0x7F
                // becomes 0x3F, '?'.
                out += QLatin1Char(static_cast<char>(b ^ 0x40));
            });
        } else if ((b >= 0x80 && b < 0xA0) || b == 0xAD) {
            standIn([&] {
                out += QLatin1Char('<');
                out += QLatin1Char(kDigits[b >> 4]);
                out += QLatin1Char(kDigits[b & 0xF]);
                out += QLatin1Char('>');
            });
        } else {
            out += QChar(b);
        }
    }
}

}  // namespace ui::qt
