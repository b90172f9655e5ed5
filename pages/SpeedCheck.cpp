/*
 * Keeps running totals of received and non-text bytes, from which LooksWrong judges.
 */
#include "pages/SpeedCheck.h"

namespace {

bool IsText(uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

void SpeedCheck::Feed(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        ++m_bytes;
        if (!IsText(bytes[i])) ++m_notText;
    }
}

void SpeedCheck::Reset() { *this = SpeedCheck(); }

bool SpeedCheck::LooksWrong() const {
    if (m_framingErrors) return true;
    // Of 16 bytes, 8 that are not text pass; 9 look wrong.
    return m_bytes >= kEnoughBytes && m_notText * 2 > m_bytes;
}
