// Win32ComLink: the port type of the system, a ComLink over one numbered
// serial device (COM1 upwards), written against the serial device layer
// (platform/comm) call for call.
//
// Life of a port object:
//  - Construction opens the device at once and writes the default
//    configuration (19200 baud, 8 data bits, no parity, 1 stop bit, reads
//    that return at once, event mask 0), then raises DTR and RTS. The outcome
//    is only the pending error: 0, CL_NO_MEMORY, CL_ALREADY_OPEN (this process
//    holds the port already), CL_NO_PORT (index outside g_openCount) or
//    MapLastError's code (CL_FAILED here: no such port, no permission, held
//    by another process). Which of those it was, the port keeps as
//    OpenCause(): the device layer's record of the call that refused, for
//    ExplainOpenFailure in platform/comm/OpenFailure.h.
//  - Close empties both queues, drops DTR and RTS and closes the device; the
//    open counter stays held until the object is destroyed.
//  - Destruction closes the device if it is still open (the device stops and
//    joins its transmit drain) and gives the counter back.
//
// Threads. The receive pipeline's reader calls WaitEvent, SetEventMask,
// GetQueueStatus, ReadBuffer and Idle on its own thread while the interface
// thread writes (WriteBuffer, WriteChar) on the same object; those may
// overlap. Everything else runs while no reader uses the port.
//
// Stopping a reader blocked in WaitEvent: call SetEventMask (any mask, e.g.
// EV_RXCHAR again) from the stopping thread after setting the reader's stop
// flag. The blocked WaitEvent returns at once with an event word without
// EV_RXCHAR; the reader sees its flag and ends; join it, then destroy the
// channel and this object. Never destroy the object while a reader may still
// be inside one of its operations.
//
// A device that went away (USB adapter pulled, other end of a
// pseudo-terminal closed) is a device failure, never "no data":
//  - IsDeviceGone() answers true from then on;
//  - GetQueueStatus/ReadBuffer/WriteBuffer collect CE_IOE into the
//    accumulated-error word;
//  - WriteBuffer accepts nothing (returns 0, CL_WRITE_INCOMPLETE pending);
//    bytes already queued are never sent, and GetQueueStatus keeps counting
//    them in txCount;
//  - WaitEvent returns CL_FAILED with EV_ERR in the event word and does not
//    spin: at once the first time, afterwards after blocking up to a quarter
//    second (or until SetEventMask from another thread).
//
// Writes never wait for the line: WriteBuffer hands at most the room left in
// the transmit queue (its size from construction, 16384 in the wizard) and
// returns; the device sends it in the background, in call order.
// GetQueueStatus's txCount is what is not yet sent, so a caller that must know
// whether its bytes left within a time can watch it fall.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "platform/comm/CommDevice.h"
#include "platform/comm/CommError.h"
#include "platform/comm/CommTypes.h"

class Win32ComLink : public ComLink {
public:
    // portIndex 0 is COM1. Only the low 16 bits of the queue sizes count. A
    // dontOpen that is not 0 leaves the object empty (no records, no device).
    Win32ComLink(int portIndex, int rxQueueSize, int txQueueSize, int dontOpen);
    ~Win32ComLink() override;

    // Data transfer.
    int Idle() override;  // always 0; waits about a millisecond instead of spinning
    QueueStatus* GetQueueStatus(QueueStatus* status, int selector) override;
    int WriteChar(uint8_t c) override;
    uint32_t WriteString(const char* text) override;
    uint32_t WriteBuffer(const void* buffer, uint32_t count) override;
    int SendImmediate(uint8_t c) override;
    int ReadChar() override;
    uint32_t ReadBuffer(void* buffer, uint32_t count) override;
    int Flush(int direction, int count) override;

    // Open, configure, close.
    void Open(int portIndex) override;
    int OpenDevice() override;
    int Close() override;

    // Line parameters, handshake and status.
    void RefreshModemStatus() override;
    int SetQueueSizes(int receiveSize, int xoffLimit, int transmitSize) override;
    int SetHandshake(int receiveCode, int transmitCode) override;
    int GetHandshake(int* receiveCode, int* transmitCode) override;
    int Break(int value) override;
    int ControlLine(int code, int value) override;
    int SetLineParams(int baud, char parity, int dataBits, int stopBits) override;
    void GetLineParams(int* baud, char* parity, int* dataBits, int* stopBits) override;
    int GetLineStatus(LineStatus* status) override;
    int DumpSettings(const DumpLineFn& fn) override;

    // The Win32 port's own operations.
    // The platform's truth value of SetCommState (not 0 on success); nothing stored.
    virtual int SetEventChar(int8_t c);
    // 0 or MapLastError's code; neither stores it.
    virtual int GetEventMask(uint32_t* mask);
    virtual int SetEventMask(uint32_t mask);
    // Blocks until an event of the mask (EV_RXCHAR: characters waiting), until
    // another thread calls SetEventMask (event word 0), or until the device
    // fails (see above). 0 or MapLastError's code, not stored.
    virtual int WaitEvent(uint32_t* events);
    // Mask 1: the recorded DTR state; 2: the recorded RTS state; other masks
    // test the modem status (0 when it cannot be read).
    virtual int TestLine(int mask);
    // The library code for the calling thread's last device error; not stored.
    virtual int MapLastError();
    // Why the last open of the device failed, as the device layer recorded
    // it (kind None when it opened, or when no open was tried). A failure
    // after the open (a setting refused) leaves it None: the device opened.
    const platform::comm::CommError& OpenCause() const { return m_openCause; }

    // True once the device has failed or gone away (see above); false for an
    // object without a device.
    bool IsDeviceGone() const override;
    // The error bits collected since the last GetLineStatus (CE_* of platform/comm).
    uint32_t AccumulatedErrors() const { return m_accumulatedErrors.load(); }
    // The stored configuration record (null for an empty object): what the
    // operations edit and send, which is not always what the device has.
    const platform::comm::DCB* ConfigRecord() const { return m_config.get(); }

private:
    // The open device, or a stand-in that fails every call as on a closed handle.
    platform::comm::CommDevice& Device();
    void CollectErrors(platform::comm::COMSTAT* stat);
    bool SendConfig();

    std::unique_ptr<platform::comm::DCB> m_config;
    std::unique_ptr<platform::comm::OVERLAPPED> m_readTransfer;
    std::unique_ptr<platform::comm::OVERLAPPED> m_writeTransfer;
    std::unique_ptr<platform::comm::COMMTIMEOUTS> m_previousTimeouts;
    std::unique_ptr<platform::comm::CommDevice> m_device;
    platform::comm::CommError m_openCause;
    int32_t m_receiveHandshake = 0;
    int32_t m_transmitHandshake = 0;
    int32_t m_rtsState = 1;
    int32_t m_dtrState = 1;
    uint16_t m_breakState = 0;
    // ORed into by the reader and the interface thread alike.
    std::atomic<uint32_t> m_accumulatedErrors{0};
    uint32_t m_modemStatus = 0;
    uint32_t m_previousEventMask = 0;
    uint32_t m_transmitQueueSize = 0;
    uint32_t m_receiveQueueSize = 0;
    std::atomic<bool> m_deviceGone{false};
};
