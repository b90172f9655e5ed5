// ComLink: the abstract driver of one serial port.
//
// Every port type derives from it and answers in one way: an int that is 0,
// a count, a character or a state on success, a negative ComLinkError on
// failure. A failing operation also stores its code as the pending error,
// which the owner reads with PeekError and clears with TakeError. The library
// never throws.
//
// The base gives each operation from Idle to DumpSettings a default that
// stops the process (the "Library Error" box, then exit status 1), so a port
// type that leaves one out fails at its first use instead of doing something
// quiet and wrong. Reserved1 and Reserved2 answer CL_UNSUPPORTED.
//
// g_openCount keeps one port from being opened by two objects of this
// process: a port type's open refuses an index whose counter is not 0 and
// raises it; the base destructor gives it back. Close does not.
#pragma once

#include <cstdint>
#include <functional>

enum ComLinkError : int {
    CL_FAILED = -801,            // general failure
    CL_NO_DATA = -802,           // no character waiting or arrived
    CL_UNSUPPORTED = -803,       // not supported by this port type
    CL_WRITE_INCOMPLETE = -805,  // the transmit queue took fewer bytes than asked
    CL_BREAK_FAILED = -827,      // setting or clearing the break failed
    CL_NO_PORT = -828,           // invalid port, port not open, or no hardware
    CL_CLOSE_FAILED = -829,      // closing the device failed
    CL_BAD_RX_HANDSHAKE = -830,  // invalid receive handshake code
    CL_BAD_TX_HANDSHAKE = -832,  // invalid transmit handshake code; bad default parameters
    CL_NO_MEMORY = -836,         // allocating memory failed
    CL_ALREADY_OPEN = -838,      // the port is already open in this process
    CL_BAD_BAUD = -839,          // baud rate not supported
    CL_BAD_PARITY = -840,        // invalid parity letter
    CL_BAD_STOP_BITS = -841,     // stop bits other than 1 or 2
    CL_BAD_DATA_BITS = -842,     // data bits outside 4 to 8
};

// How the operations name flow-control methods, lines and line conditions.
// Codes 17 to 20 have no name: conditions the Win32 port does not report.
enum LineCode : int {
    LC_NONE = 0,
    LC_XONXOFF = 1,
    LC_DTR = 3,
    LC_RTS = 4,
    LC_BREAK = 7,
    LC_CTS = 12,
    LC_DSR = 13,
    LC_RI = 14,
    LC_DCD = 15,
    LC_OVERRUN = 25,
    LC_PARITY_ERROR = 26,
    LC_FRAMING_ERROR = 27,
    LC_BREAK_RECEIVED = 28,
    LC_RX_OVERFLOW = 31,
};

constexpr uint16_t QS_BLOCK_SENT = 1;      // we sent XOFF and hold the other side
constexpr uint16_t QS_BLOCK_RECEIVED = 2;  // our transmitter is held (CTS, DSR or XOFF)

// What GetQueueStatus fills; every field, every call.
struct QueueStatus {
    int32_t rxFlag;       // always 1
    int32_t rxCount;      // bytes waiting in the receive queue
    int32_t rxSize;       // configured receive queue size
    int32_t txFlag;       // always 1
    int32_t txCount;      // bytes handed over and not yet sent
    int32_t txSize;       // configured transmit queue size
    uint16_t blockFlags;  // QS_BLOCK_SENT | QS_BLOCK_RECEIVED
};

// Sixteen 2-bit fields, four to a byte, the first field of each byte in its
// lowest two bits: read as a little-endian 32-bit word, field n occupies bits
// 2n and 2n+1. Each field holds a line query's answer (0 off, 1 on, 2 not
// known to the port type). Field order (bytes 0 to 3):
//   DTR RTS BREAK DSR | CTS RI DCD 20 | 19 17 18 BREAK_RECEIVED |
//   PARITY_ERROR FRAMING_ERROR RX_OVERFLOW OVERRUN
struct LineStatus {
    uint8_t bytes[4];

    // The line code of each field, in field order.
    static const int kFieldCodes[16];

    int Field(int n) const { return (bytes[n / 4] >> (2 * (n % 4))) & 3; }
    void SetField(int n, int value) {
        const int shift = 2 * (n % 4);
        bytes[n / 4] =
            static_cast<uint8_t>((bytes[n / 4] & ~(3 << shift)) | ((value & 3) << shift));
    }
    uint32_t Word() const {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
};

// One text line of the settings dump; the text is valid during the call.
using DumpLineFn = std::function<int(const char* line)>;

// The open-count table: one counter per port index (0 is COM1). Indices
// outside it are refused by the port types (CL_NO_PORT) and never make a
// device name.
constexpr int kOpenCountPorts = 64;
extern uint16_t g_openCount[kOpenCountPorts];

class ComLink {
public:
    ComLink();
    // Gives back the open counter this object's open raised, if it did.
    virtual ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    // 0, or a negative code that ends the caller's wait.
    virtual int Idle();
    virtual void RefreshModemStatus();
    // The outcome is the pending error.
    virtual void Open(int portIndex);
    virtual int OpenDevice();
    virtual int Close();
    virtual QueueStatus* GetQueueStatus(QueueStatus* status, int selector);
    virtual int SetQueueSizes(int receiveSize, int xoffLimit, int transmitSize);
    virtual int SetHandshake(int receiveCode, int transmitCode);
    virtual int GetHandshake(int* receiveCode, int* transmitCode);
    // value < 0 queries, 1 sets, anything else clears; answers the break state.
    virtual int Break(int value);
    // value -1 queries; answers 0, 1 or 2 (code 7: as Break).
    virtual int ControlLine(int code, int value);
    virtual int SetLineParams(int baud, char parity, int dataBits, int stopBits);
    virtual void GetLineParams(int* baud, char* parity, int* dataBits, int* stopBits);
    virtual int GetLineStatus(LineStatus* status);
    virtual int WriteChar(uint8_t c);
    virtual uint32_t WriteString(const char* text);
    virtual uint32_t WriteBuffer(const void* buffer, uint32_t count);
    virtual int SendImmediate(uint8_t c);
    // The character 0 to 255, or CL_NO_DATA.
    virtual int ReadChar();
    virtual uint32_t ReadBuffer(void* buffer, uint32_t count);
    // direction 0 receive side, other transmit side.
    virtual int Flush(int direction, int count);
    virtual int DumpSettings(const DumpLineFn& fn);
    virtual int Reserved1();
    virtual int Reserved2();
    // True once the device has gone away (an adapter pulled): nothing more
    // will come from it. A port without a device of its own never goes.
    virtual bool IsDeviceGone() const { return false; }

    // The pending error, left pending.
    int PeekError() const { return m_pendingError; }
    // The pending error, cleared.
    int TakeError() {
        const int e = m_pendingError;
        m_pendingError = 0;
        return e;
    }

    int PortIndex() const { return m_portIndex; }

protected:
    // For a port type's open: false when the index is outside the table or
    // its counter is not 0. ClaimOpenCount raises it and makes this object
    // the one that gives it back.
    static bool IsValidPortIndex(int portIndex);
    bool OpenCountFree(int portIndex) const;
    void ClaimOpenCount(int portIndex);

    int m_portIndex;
    int m_pendingError;

private:
    int m_claimedIndex = -1;  // the counter this object raised, or -1
};

// The library stop. Formats "Pure Virtual function called @CPP_ALL/COMLINK,<line>\n
// Unable to continue execution", shows it with the title "Library Error"
// through the presenter, and when the presenter returns ends the process
// with exit status 1 by the ordinary exit (exit handlers and static
// destructors run).
[[noreturn]] void ComLinkLibraryStop(int line);

// Shows the stop's box. The default writes the title and the text to
// stderr; the application installs its message box (MB_OK, owned by the
// window with the keyboard focus). Returns the previous presenter; null puts
// the default back.
using LibraryStopPresenter = void (*)(const char* title, const char* text);
LibraryStopPresenter SetLibraryStopPresenter(LibraryStopPresenter presenter);
