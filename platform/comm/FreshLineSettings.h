// What a serial line's record holds before anyone has set it up: 8 data
// bits, no parity, 1 stop bit, binary, DTR and RTS on, no flow control, and
// the usual XON/XOFF characters and limits. The POSIX device starts from it
// and fills in what the tty's settings say; the tests' line double starts
// from it too, so both report a line the same way.
#pragma once

#include <cstdint>

#include "platform/comm/CommTypes.h"

namespace platform::comm {

inline DCB FreshLineSettings(uint32_t baud) {
    DCB d;
    d.BaudRate = baud;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.fBinary = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.XonLim = 2048;  // bytes
    d.XoffLim = 512;  // bytes
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

}  // namespace platform::comm
