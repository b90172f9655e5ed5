// The serial device that the port driver (CPP_ALL/COMLINK) is written against.
//
// Principles of operation:
//  - One CommDevice is one open serial device. CreateFile opens it by name
//    ("\\.\COMn" or a device path) and hands it over; CloseHandle closes it
//    (the destructor closes it too, if nobody did).
//  - Every call answers like the platform call it is named after: true on
//    success; false on failure with the cause in GetLastError() of the
//    calling thread.
//  - Writes are overlapped: WriteFile hands the bytes to the device's own
//    transmit queue and returns at once. When they are not all on the line
//    yet it answers false with ERROR_IO_PENDING; a background drain sends
//    them in call order. The caller's buffer is free as soon as the call
//    returns. COMSTAT::cbOutQue counts what is not sent yet.
//  - Reads never wait: ReadFile takes what has arrived, even nothing.
//  - WaitCommEvent blocks (in poll, no spinning) until an event of the mask
//    occurs. It comes back at once, with an event word of 0, when another
//    thread changes the mask with SetCommMask or closes the device.
//  - A device that goes away (USB adapter pulled, the other end of a
//    pseudo-terminal closed) is a failure from then on: ClearCommError
//    reports CE_IOE, writes fail with ERROR_DEVICE_NOT_CONNECTED, and
//    WaitCommEvent fails instead of waiting on it (see there).
//  - Calls may come from two threads at once, one waiting for and reading
//    received bytes and one writing, as the receive pipeline does. CloseHandle
//    must not race any other call on the same device except WaitCommEvent,
//    which it wakes and waits out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/comm/CommError.h"
#include "platform/comm/CommTypes.h"

namespace platform::comm {

class CommDevice {
public:
    CommDevice() = default;
    virtual ~CommDevice() = default;
    CommDevice(const CommDevice&) = delete;
    CommDevice& operator=(const CommDevice&) = delete;

    // Sizes of the receive and transmit queues, in bytes. The transmit size
    // is the driver's to enforce (it never offers more than the room left);
    // the device takes every byte WriteFile is given.
    virtual bool SetupComm(uint32_t inQueue, uint32_t outQueue) = 0;

    // The configuration in force on the device, as read back from it.
    virtual bool GetCommState(DCB* dcb) = 0;
    // Sends the whole record. Fails with ERROR_INVALID_PARAMETER, changing
    // nothing that matters, when the device cannot take a value of it (a rate
    // it cannot run at, 4 data bits, DSR flow control, ...).
    virtual bool SetCommState(const DCB* dcb) = 0;

    virtual bool GetCommTimeouts(COMMTIMEOUTS* timeouts) = 0;
    virtual bool SetCommTimeouts(const COMMTIMEOUTS* timeouts) = 0;

    virtual bool GetCommMask(uint32_t* mask) = 0;
    // Also ends a WaitCommEvent under way on another thread (event word 0).
    virtual bool SetCommMask(uint32_t mask) = 0;
    // Waits for an event of the mask and writes what happened into *events.
    // Only EV_RXCHAR is ever reported; it is level-triggered: received bytes
    // that are still waiting satisfy the wait at once. Comes back true with
    // *events 0 when another thread changed the mask during the wait. With a
    // mask of 0 it waits until the mask changes. On a failed device it fails
    // with ERROR_DEVICE_NOT_CONNECTED (and *events = EV_ERR): at once the
    // first time, then after blocking up to a quarter second each time, so a
    // caller that loops on it neither spins nor hangs. The overlapped record
    // is not used (the driver passes none).
    virtual bool WaitCommEvent(uint32_t* events, OVERLAPPED* overlapped) = 0;

    // Line errors since the last call (CE_*; CE_IOE on a failed device),
    // and the queue state. Either pointer may be null.
    virtual bool ClearCommError(uint32_t* errors, COMSTAT* stat) = 0;
    // MS_* bits of the input lines; 0 where the device has no modem lines.
    virtual bool GetCommModemStatus(uint32_t* status) = 0;
    // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK, SETXOFF, SETXON.
    // Succeeds without effect where the device has no such line.
    virtual bool EscapeCommFunction(uint32_t function) = 0;
    virtual bool SetCommBreak() = 0;
    virtual bool ClearCommBreak() = 0;
    // PURGE_RXCLEAR drops received bytes; PURGE_TXCLEAR drops bytes that are
    // queued and not sent yet. The ABORT bits act like the CLEAR bits.
    virtual bool PurgeComm(uint32_t flags) = 0;
    // One byte ahead of everything queued.
    virtual bool TransmitCommChar(int8_t c) = 0;

    // Takes up to toRead received bytes; *read = 0 when none has arrived.
    virtual bool ReadFile(void* buffer, uint32_t toRead, uint32_t* read,
                          OVERLAPPED* overlapped) = 0;
    // See the principles above. *written is toWrite when the call succeeds
    // and 0 when it answers ERROR_IO_PENDING or fails.
    virtual bool WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                           OVERLAPPED* overlapped) = 0;
    // The outcome of the transfer of that record. With wait set, a pending
    // write is waited for until its bytes are on the line, or the device
    // fails or is purged.
    virtual bool GetOverlappedResult(OVERLAPPED* overlapped, uint32_t* transferred, bool wait) = 0;

    // Closes the device. Stops and joins the drain; bytes not yet sent are
    // dropped. A second call fails with ERROR_INVALID_HANDLE.
    virtual bool CloseHandle() = 0;

    // Not a platform call: true once the device has failed or gone away.
    virtual bool IsDisconnected() const = 0;
};

// Opens a serial device for reading and writing, with no sharing and
// overlapped writes (the only mode offered: access GENERIC_READ |
// GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED). The name is
// "\\.\COMn" (resolved as PortNames.h describes) or the path of a device.
// Null on failure, with GetLastError() set: ERROR_FILE_NOT_FOUND (no such
// port or not a serial device), ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION (another process holds it), ERROR_GEN_FAILURE;
// GetLastCommError() names the system call that refused and its own code.
// ExplainOpenFailure (OpenFailure.h) gathers what a user needs from that.
std::unique_ptr<CommDevice> CreateFile(const char* name, uint32_t access, uint32_t shareMode,
                                       uint32_t creation, uint32_t flags);

// The test seam: while a factory is installed, CreateFile hands every name
// to it instead of opening a real device. A factory that refuses a name
// returns null after SetLastError. Installing an empty function puts the
// real devices back; the previous factory is returned so tests can nest.
using DeviceFactory = std::function<std::unique_ptr<CommDevice>(const std::string& name)>;
DeviceFactory SetDeviceFactory(DeviceFactory factory);

// The cause of the calling thread's last failed call of this layer.
uint32_t GetLastError();
// Sets the code alone: the record says only what the code says (its kind,
// no system call).
void SetLastError(uint32_t error);
// The whole record of that failure (CommError.h); GetLastError() is its code.
const CommError& GetLastCommError();
void SetLastCommError(const CommError& error);

}  // namespace platform::comm
