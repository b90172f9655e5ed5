#include "pages/ImageEndWatch.h"

#include <cctype>

namespace {

constexpr size_t kEndRecordDigits = 10;  // 00 AAAA 01 CC

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

void ImageEndWatch::Sent(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == ':') {
            m_inRecord = true;
            m_record.clear();
            m_ended = false;
            continue;
        }
        if (m_inRecord && HexValue(static_cast<char>(c)) >= 0) {
            // Longer than an end record: some other record.
            if (m_record.size() < kEndRecordDigits + 1) m_record.push_back(static_cast<char>(c));
            m_ended = IsEndRecord();
            continue;
        }
        m_inRecord = false;
        if (!IsFiller(c)) m_ended = false;
    }
}

bool ImageEndWatch::IsEndRecord() const {
    if (m_record.size() != kEndRecordDigits) return false;
    auto byte = [this](size_t at) {
        return HexValue(m_record[at]) * 16 + HexValue(m_record[at + 1]);
    };
    const int sum = byte(0) + byte(2) + byte(4) + byte(6) + byte(8);
    return byte(0) == 0 && byte(6) == 1 && (sum & 0xff) == 0;
}
