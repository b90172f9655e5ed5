// The device control block (DCB) and termios, one in terms of the other: what
// SetCommState asks of a tty, and what a tty's settings say back. Pure
// functions over the two records; the device (PosixCommDevice) does the
// system calls around them.
//
// Principles of operation:
//  - A record that no termios can express is refused before anything is
//    touched: 1.5 stop bits other than with 5 data bits, 2 stop bits with 5,
//    DSR/DTR flow control and RTS toggling (the tty layer has none of them).
//  - Applying a record leaves the line raw (no editing, echo, translation or
//    signals) with the receiver on and modem control ignored (CLOCAL): the
//    device speaks bytes, not lines.
//  - Rates with a B constant go into termios; any other rate needs termios2
//    (Termios2.h), so the speed read back is passed in apart.
//  - Only the fields a record sets are compared after a tcsetattr: a
//    pseudo-terminal takes the call and quietly keeps 8N1.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/comm/CommTypes.h"

namespace platform::comm {

// The B constant of a standard rate; false for a rate that has none.
bool StandardSpeed(uint32_t rate, speed_t* code);
// The rate of a B constant in bits per second; 0 for B0 and unknown codes.
uint32_t RateOf(speed_t code);

// No line editing, no echo, no translation, no signals; 8 bits clean.
void MakeRaw(termios* t);

// Whether termios can express the record at all.
bool DcbExpressible(const DCB& d);
// Makes t raw and writes the record's character size, parity, stop bits,
// flow control and flow characters into it, and its speed when that has a B
// constant. Returns whether it has (otherwise the rate needs termios2).
bool ApplyDcb(const DCB& d, termios* t);
// The record as a tty's settings tell it, at the given rate. DTR reads as
// enabled, RTS as enabled or handshake: termios keeps neither line.
void DcbFromTermios(const termios& t, uint32_t rate, DCB* d);
// Whether the settings read back carry everything of the sent ones that a
// record sets (frame, parity, flow control).
bool TookSettings(const termios& sent, const termios& back);

}  // namespace platform::comm
