#include "platform/ui/DeviceText.h"

namespace ui {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

bool IsC1OrSoftHyphen(unsigned char b) { return (b >= 0x80 && b < 0xA0) || b == 0xAD; }
}  // namespace

void DeviceText::DecodeAppend(std::string_view bytes, std::string& out,
                              std::vector<Span>* standIns) {
    auto noteStandIn = [&](size_t start) {
        if (!standIns) return;
        if (!standIns->empty() && standIns->back().start + standIns->back().length == start)
            standIns->back().length += out.size() - start;
        else
            standIns->push_back({start, out.size() - start});
    };
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool afterCr = m_afterCr;
        m_afterCr = false;
        if (b == '\r') {
            out += '\n';
            m_afterCr = true;
        } else if (b == '\n') {
            if (!afterCr) out += '\n';
        } else if (b == '\t') {
            out += '\t';
        } else if (b < 0x20 || b == 0x7F) {
            const size_t start = out.size();
            out += '^';
            out += static_cast<char>(b ^ 0x40);
            noteStandIn(start);
        } else if (IsC1OrSoftHyphen(b)) {
            const size_t start = out.size();
            out += '<';
            out += kDigits[b >> 4];
            out += kDigits[b & 0xF];
            out += '>';
            noteStandIn(start);
        } else {
            out += ch;
        }
    }
}

std::string DeviceText::Of(std::string_view bytes) {
    DeviceText decoder;
    std::string out;
    out.reserve(bytes.size());
    decoder.DecodeAppend(bytes, out);
    return out;
}

}  // namespace ui
