#include "platform/ui/qt/DeviceTextDecoder.h"

namespace ui::qt {

namespace {

void AppendHex(QString& out, unsigned char b) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += QLatin1String("\\x");
    out += QLatin1Char(kDigits[b >> 4]);
    out += QLatin1Char(kDigits[b & 0xF]);
}

}  // namespace

QString DeviceTextDecoder::Decode(const char* data, size_t size) {
    QString out;
    out.reserve(static_cast<qsizetype>(size));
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
        } else if (b < 0x20) {
            out += QChar(0x2400 + b);  // the Control Pictures block: U+2400 NUL .. U+241F US
        } else if (b == 0x7F) {
            out += QChar(0x2421);  // DEL
        } else if ((b >= 0x80 && b < 0xA0) || b == 0xAD) {
            // C1 controls, and the soft hyphen that renders as nothing.
            AppendHex(out, b);
        } else {
            out += QChar(b);
        }
    }
    return out;
}

}  // namespace ui::qt
