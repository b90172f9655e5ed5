// The records and constants of the serial device layer.
//
// The port driver in CPP_ALL/COMLINK is written against the calls of the
// platform's serial communications interface; this file gives those calls the
// records they fill and the numbers they take, under the names the driver
// uses. The layout is ours: every field is a plain member, nothing is packed
// into bit fields, and only what the driver needs is here.
#pragma once

#include <cstdint>

namespace platform::comm {

constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

// --- the configuration record -------------------------------------------

// Parity (DCB::Parity)
constexpr uint8_t NOPARITY = 0;
constexpr uint8_t ODDPARITY = 1;
constexpr uint8_t EVENPARITY = 2;
constexpr uint8_t MARKPARITY = 3;
constexpr uint8_t SPACEPARITY = 4;

// Stop bits (DCB::StopBits). 1.5 only exists with 5 data bits.
constexpr uint8_t ONESTOPBIT = 0;
constexpr uint8_t ONE5STOPBITS = 1;
constexpr uint8_t TWOSTOPBITS = 2;

// DCB::fDtrControl
constexpr uint32_t DTR_CONTROL_DISABLE = 0;
constexpr uint32_t DTR_CONTROL_ENABLE = 1;
constexpr uint32_t DTR_CONTROL_HANDSHAKE = 2;

// DCB::fRtsControl
constexpr uint32_t RTS_CONTROL_DISABLE = 0;
constexpr uint32_t RTS_CONTROL_ENABLE = 1;
constexpr uint32_t RTS_CONTROL_HANDSHAKE = 2;
constexpr uint32_t RTS_CONTROL_TOGGLE = 3;

struct DCB {
    uint32_t BaudRate = 0;           // bits per second
    uint32_t fBinary = 0;            // 1: no end-of-file check
    uint32_t fParity = 0;            // 1: check parity of received bytes
    uint32_t fOutxCtsFlow = 0;       // 1: CTS holds our transmitter
    uint32_t fOutxDsrFlow = 0;       // 1: DSR holds our transmitter
    uint32_t fDtrControl = 0;        // DTR_CONTROL_*
    uint32_t fDsrSensitivity = 0;    // 1: ignore input while DSR is off
    uint32_t fTXContinueOnXoff = 0;  // 1: keep sending after we sent XOFF
    uint32_t fOutX = 0;              // 1: a received XOFF holds our transmitter
    uint32_t fInX = 0;               // 1: we send XOFF/XON to hold the other side
    uint32_t fErrorChar = 0;         // 1: replace bytes with parity errors by ErrorChar
    uint32_t fNull = 0;              // 1: discard received NUL bytes
    uint32_t fRtsControl = 0;        // RTS_CONTROL_*
    uint32_t fAbortOnError = 0;      // 1: abort transfers on an error
    uint16_t XonLim = 0;             // bytes in the receive queue before XON is sent
    uint16_t XoffLim = 0;            // free bytes left in the receive queue before XOFF
    uint8_t ByteSize = 0;            // data bits, 5 to 8
    uint8_t Parity = 0;              // NOPARITY ... SPACEPARITY
    uint8_t StopBits = 0;            // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    // The characters are signed, as the settings dump prints them widened.
    int8_t XonChar = 0;
    int8_t XoffChar = 0;
    int8_t ErrorChar = 0;
    int8_t EofChar = 0;
    int8_t EvtChar = 0;
};

// --- time-outs -----------------------------------------------------------

// ReadIntervalTimeout = MAXDWORD with the two read totals 0 means "a read
// returns at once with what has arrived, even nothing": the only read mode
// this device layer offers (reads never wait; see CommDevice).
struct COMMTIMEOUTS {
    uint32_t ReadIntervalTimeout = 0;          // ms
    uint32_t ReadTotalTimeoutMultiplier = 0;   // ms per byte
    uint32_t ReadTotalTimeoutConstant = 0;     // ms
    uint32_t WriteTotalTimeoutMultiplier = 0;  // ms per byte
    uint32_t WriteTotalTimeoutConstant = 0;    // ms
};

// --- queue state and line errors -----------------------------------------

struct COMSTAT {
    uint32_t fCtsHold = 0;   // transmitter waits for CTS
    uint32_t fDsrHold = 0;   // transmitter waits for DSR
    uint32_t fRlsdHold = 0;  // transmitter waits for carrier detect
    uint32_t fXoffHold = 0;  // transmitter waits because XOFF was received
    uint32_t fXoffSent = 0;  // we sent XOFF and hold the other side
    uint32_t fEof = 0;
    uint32_t fTxim = 0;
    uint32_t cbInQue = 0;   // bytes received and not yet read
    uint32_t cbOutQue = 0;  // bytes handed over for sending and not yet sent
};

// Error bits of ClearCommError.
constexpr uint32_t CE_RXOVER = 0x0001;    // receive queue overflow
constexpr uint32_t CE_OVERRUN = 0x0002;   // character overrun
constexpr uint32_t CE_RXPARITY = 0x0004;  // parity error
constexpr uint32_t CE_FRAME = 0x0008;     // framing error
constexpr uint32_t CE_BREAK = 0x0010;     // break received
constexpr uint32_t CE_TXFULL = 0x0100;    // transmit queue full
// The device has failed or gone away (USB adapter pulled, other end of a
// pseudo-terminal closed). Reported on every call from the failure on.
constexpr uint32_t CE_IOE = 0x0400;

// --- events --------------------------------------------------------------

constexpr uint32_t EV_RXCHAR = 0x0001;   // characters arrived
constexpr uint32_t EV_RXFLAG = 0x0002;   // the event character arrived (not reported here)
constexpr uint32_t EV_TXEMPTY = 0x0004;  // transmit queue empty (not reported here)
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;  // line error; here also "the device has failed"
constexpr uint32_t EV_RING = 0x0100;

// --- modem status --------------------------------------------------------

constexpr uint32_t MS_CTS_ON = 0x0010;
constexpr uint32_t MS_DSR_ON = 0x0020;
constexpr uint32_t MS_RING_ON = 0x0040;
constexpr uint32_t MS_RLSD_ON = 0x0080;

// --- EscapeCommFunction ---------------------------------------------------

constexpr uint32_t SETXOFF = 1;
constexpr uint32_t SETXON = 2;
constexpr uint32_t SETRTS = 3;
constexpr uint32_t CLRRTS = 4;
constexpr uint32_t SETDTR = 5;
constexpr uint32_t CLRDTR = 6;
constexpr uint32_t SETBREAK = 8;
constexpr uint32_t CLRBREAK = 9;

// --- PurgeComm -----------------------------------------------------------

constexpr uint32_t PURGE_TXABORT = 0x0001;
constexpr uint32_t PURGE_RXABORT = 0x0002;
constexpr uint32_t PURGE_TXCLEAR = 0x0004;
constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// --- CreateFile ----------------------------------------------------------

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t FILE_FLAG_OVERLAPPED = 0x40000000u;

// --- transfer record -----------------------------------------------------

// One per direction, zero-filled by its owner. A write's record remembers
// where in the device's transmit stream the write ends, so that
// GetOverlappedResult can wait for exactly those bytes.
struct OVERLAPPED {
    uint32_t status = 0;       // 0 done, ERROR_IO_PENDING while under way
    uint32_t transferred = 0;  // bytes moved by the finished transfer
    uint64_t endOfWrite = 0;   // position in the transmit stream just past this write
    uint32_t isWrite = 0;
};

// --- last error ----------------------------------------------------------

// The values GetLastError() can take after a failed call of this layer. All
// are 0 or above; the port driver's translation table (its MapLastError)
// holds only negative values, so every one of these comes out as its general
// failure. The numbers only have to differ from one another.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;  // no such device, or not a serial device
constexpr uint32_t ERROR_ACCESS_DENIED = 5;   // no permission on the device node
constexpr uint32_t ERROR_INVALID_HANDLE = 6;  // the device is closed
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_GEN_FAILURE = 31;             // any other failure of the system call
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;       // another process holds the port
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;           // the device cannot do that
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;       // a setting the device cannot take
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;      // a wait ended by closing the device
constexpr uint32_t ERROR_IO_PENDING = 997;             // an overlapped transfer is under way
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;  // the device went away

}  // namespace platform::comm
