/*
 * Turns the serial driver's running error totals into change bits. Start stores a baseline, and
 * TakeChanges compares fresh totals with it and then moves it on, so an error is reported once.
 */
#include "platform/comm/LineCounters.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include "platform/comm/CommTypes.h"

namespace platform::comm {

bool LineCounters::Start(int fd) {
    serial_icounter_struct c{};
    m_has = ::ioctl(fd, TIOCGICOUNT, &c) == 0;
    if (!m_has) return false;
    m_frame = c.frame;
    m_overrun = c.overrun;
    m_parity = c.parity;
    m_break = c.brk;
    m_bufOverrun = c.buf_overrun;
    return true;
}

uint32_t LineCounters::TakeChanges(int fd) {
    serial_icounter_struct c{};
    if (!m_has || ::ioctl(fd, TIOCGICOUNT, &c) != 0) return 0;
    uint32_t bits = 0;
    // Unequal rather than greater, so a counter that wraps still counts as moved; three new
    // framing errors give one CE_FRAME.
    if (c.frame != m_frame) bits |= CE_FRAME;
    if (c.overrun != m_overrun) bits |= CE_OVERRUN;
    if (c.parity != m_parity) bits |= CE_RXPARITY;
    if (c.brk != m_break) bits |= CE_BREAK;
    if (c.buf_overrun != m_bufOverrun) bits |= CE_RXOVER;
    m_frame = c.frame;
    m_overrun = c.overrun;
    m_parity = c.parity;
    m_break = c.brk;
    m_bufOverrun = c.buf_overrun;
    return bits;
}

}  // namespace platform::comm
