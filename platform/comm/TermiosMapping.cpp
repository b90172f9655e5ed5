/*
 * Translates between DCB records and termios settings, working on the two records alone. A caller
 * first asks DcbExpressible, because ApplyDcb relies on its range checks, then sends what ApplyDcb
 * wrote and compares the settings read back with TookSettings. DcbFromTermios goes the other way
 * and takes the rate separately, since a rate outside the table has no code here. The speed table
 * serves both directions, and the two masks of checked flags decide what counts as taken.
 */
#include "platform/comm/TermiosMapping.h"

namespace platform::comm {

namespace {

struct SpeedEntry {
    uint32_t rate;  // bits per second
    speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// What of termios must have come back as sent.
constexpr tcflag_t kCheckedCflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kCheckedIflags = IXON | IXOFF | INPCK;

}  // namespace

bool StandardSpeed(uint32_t rate, speed_t* code) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.rate == rate) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

uint32_t RateOf(speed_t code) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.code == code) return e.rate;
    }
    return 0;
}

void MakeRaw(termios* t) {
    // Character size, parity and stop bits are left alone here; ApplyDcb clears those itself.
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag |= CREAD | CLOCAL;
    // VMIN 1 with O_NONBLOCK: no data reads as EAGAIN, so a read of 0 can
    // only mean the line hung up.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

bool DcbExpressible(const DCB& d) {
    if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY ||
        d.StopBits > TWOSTOPBITS)
        return false;
    // 1.5 stop bits exist only with 5 data bits, and 5 data bits have no 2.
    const bool fiveBits = d.ByteSize == 5;
    // So 5 data bits with 1.5 stop bits pass, while 8 with 1.5 and 5 with 2 are refused.
    if ((d.StopBits == ONE5STOPBITS && !fiveBits) || (d.StopBits == TWOSTOPBITS && fiveBits))
        return false;
    // No DSR/DTR flow control and no RTS toggling in the tty layer.
    return !(d.fOutxDsrFlow || d.fDtrControl >= DTR_CONTROL_HANDSHAKE ||
             d.fRtsControl > RTS_CONTROL_HANDSHAKE);
}

bool ApplyDcb(const DCB& d, termios* t) {
    MakeRaw(t);
    // The frame bits below are ORed in, so the old ones must go first: a leftover PARODD would
    // turn even parity into odd.
    t->c_cflag &= ~kCheckedCflags;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Unchecked index: ByteSize must be 5 to 8, as DcbExpressible ensures. 7 gives index 2, CS7.
    t->c_cflag |= kSizes[d.ByteSize - 5];
    switch (d.Parity) {
        case ODDPARITY:
            t->c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t->c_cflag |= PARENB;
            break;
        case MARKPARITY:
            // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark
            // (1), clear for space (0).
            t->c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t->c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // With 5 data bits the UART's second stop bit is one and a half long.
    if (d.StopBits != ONESTOPBIT) t->c_cflag |= CSTOPB;
    // One termios bit covers both directions, so asking for either turns on both. A record with
    // just fOutxCtsFlow set reads back with the RTS handshake too.
    if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) t->c_cflag |= CRTSCTS;
    if (d.fParity) t->c_iflag |= INPCK;
    if (d.fOutX) t->c_iflag |= IXON;
    if (d.fInX) t->c_iflag |= IXOFF;
    t->c_cc[VSTART] = static_cast<cc_t>(d.XonChar);
    t->c_cc[VSTOP] = static_cast<cc_t>(d.XoffChar);

    speed_t code = B0;
    // The speed comes last, so on false everything else is already in t and its speed is still the
    // old one. 250000, for example, ends here and is left to the caller.
    if (!StandardSpeed(d.BaudRate, &code)) return false;
    cfsetispeed(t, code);
    cfsetospeed(t, code);
    return true;
}

void DcbFromTermios(const termios& t, uint32_t rate, DCB* d) {
    d->BaudRate = rate;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            d->ByteSize = 5;
            break;
        case CS6:
            d->ByteSize = 6;
            break;
        case CS7:
            d->ByteSize = 7;
            break;
        default:
            d->ByteSize = 8;
            break;
    }
    if (!(t.c_cflag & PARENB))
        d->Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        d->Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        d->Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    // CSTOPB has two meanings, told apart by the ByteSize stored above, so that switch has to run
    // first.
    if (t.c_cflag & CSTOPB)
        d->StopBits = d->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    else
        d->StopBits = ONESTOPBIT;
    // Fields of d not assigned in this function keep what the caller had in them.
    d->fBinary = 1;
    d->fParity = (t.c_iflag & INPCK) ? 1 : 0;
    d->fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    d->fRtsControl = (t.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    d->fDtrControl = DTR_CONTROL_ENABLE;
    d->fOutX = (t.c_iflag & IXON) ? 1 : 0;
    d->fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    d->XonChar = static_cast<int8_t>(t.c_cc[VSTART]);
    d->XoffChar = static_cast<int8_t>(t.c_cc[VSTOP]);
}

bool TookSettings(const termios& sent, const termios& back) {
    // Speed and flow characters are not compared, so a difference there still returns true.
    return (back.c_cflag & kCheckedCflags) == (sent.c_cflag & kCheckedCflags) &&
           (back.c_iflag & kCheckedIflags) == (sent.c_iflag & kCheckedIflags);
}

}  // namespace platform::comm
