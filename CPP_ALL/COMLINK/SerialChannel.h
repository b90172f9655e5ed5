// SerialChannel: one port driver object plus what the bare driver lacks:
// reads that wait up to a time limit, a block read that ends its data with a
// 0 byte, the count of bytes waiting, and a status check.
//
// At construction it puts the port into the base line settings (9600 baud,
// 'N', 8 data bits, 1 stop bit, no flow control) through its own two guards,
// which put the port's earlier handshake and line parameters back, in that
// order, when the channel is destroyed. Over a port whose open failed it makes
// no guards and touches nothing, so the owner's first CheckStatus returns
// the port's error.
//
// The port is not owned: create it before the channel, destroy it after.
// Time limits count milliseconds of the process tick clock
// (platform/thread/Clock.h), so tests can drive them.
//
// Threads: the reader calls BytesWaiting and ReadBuffer while the interface
// thread calls WriteChar and WriteBuffer; the channel holds no lock and none
// of its fields changes after construction. Do not destroy it while a worker
// may still use it.
#pragma once

#include <cstdint>

#include "CPP_ALL/COMLINK/ComLink.h"

class LineControl;
class LineSettings;

// CheckStatus flag bits.
constexpr uint16_t SC_PARITY_ERROR = 0x01;
constexpr uint16_t SC_FRAMING_ERROR = 0x02;
constexpr uint16_t SC_RX_OVERFLOW = 0x04;
constexpr uint16_t SC_OVERRUN = 0x08;
constexpr uint16_t SC_BREAK = 0x10;

class SerialChannel {
public:
    explicit SerialChannel(ComLink* port);
    virtual ~SerialChannel();
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;

    // The next character (0 to 255); CL_NO_DATA when none arrived within
    // limitMs; or a negative result of the port's Idle. One attempt is made
    // even with a limit of 0.
    virtual int ReadChar(int32_t limitMs);
    // The port's WriteChar result (0, or CL_WRITE_INCOMPLETE when the port
    // did not take the byte), unless a pacing wait ran.
    virtual int WriteChar(uint8_t c);
    // Does nothing; CL_UNSUPPORTED.
    virtual int NotSupported();

    // 0 for a null pointer, else the count the port accepted (which can be
    // short: see Win32ComLink::WriteBuffer).
    int WriteBuffer(const void* buffer, uint32_t count);
    // Up to count bytes within limitMs, then a 0 byte behind them: the buffer
    // needs count + 1 bytes. The count read (a time-out is not an error; a
    // port whose device went away ends it at once), or a negative result of
    // the port's Idle (then no 0 byte is written).
    int ReadBuffer(void* buffer, uint32_t count, int32_t limitMs);
    // Bytes in the port's receive queue now.
    int BytesWaiting();
    // Takes and clears the port's pending error and returns it; without one,
    // takes a new line-status snapshot and reports its error conditions in
    // *flags (SC_* bits), returning 0. Always writes *flags. A channel made
    // over a failed port has no snapshot to take: once its error has been
    // taken it answers CL_NO_PORT rather than a healthy 0.
    int CheckStatus(uint16_t* flags);
    // The channel's own LineControl (null over a failed port); not handed over.
    LineControl* GetLineControl() const { return m_lineControl; }

    ComLink* Port() const { return m_port; }

private:
    int32_t m_pacingMs;
    ComLink* m_port;
    LineControl* m_lineControl;
    LineSettings* m_lineSettings;
};
