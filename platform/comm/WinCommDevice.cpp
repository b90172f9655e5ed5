/*
 * Drives a serial port through one overlapped handle and reports failures as the caller's last
 * error. Received bytes stay in the driver until ReadFile fetches what is already there; sent
 * bytes go into m_tx, whose drain thread writes them through m_txPort; event waits are left to
 * m_events. All of them share m_gone, which MarkGone sets once before waking the waiters. Open
 * starts the drain last, and CloseHandle ends the waits and the drain before it closes any handle.
 */
#include "platform/comm/WinCommDevice.h"

#include <algorithm>
#include <system_error>

#include "platform/comm/OverlappedWrite.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/SystemDevice.h"
#include "platform/comm/WinDcbMapping.h"
#include "platform/comm/WinEventWait.h"
#include "platform/comm/WinOverlapped.h"
#include "platform/win/WinText.h"

// The headers above bring in windows.h after our own records: from here on
// EV_RXCHAR and the like are the system's and ours alike, and the system's
// records are ::DCB, ::COMSTAT ...

namespace platform::comm {

namespace {

using win::Wide;

// Gives false so that it fits both a plain return and the right side of ||, as in StillThere() ||
// Fail(...).
bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// The open's refusal, recorded whole for the page that explains it.
std::nullptr_t Refuse(CommError::Kind kind, uint32_t code, const char* call, DWORD e,
                      const std::string& path) {
    CommError error;
    error.kind = kind;
    error.code = code;
    error.call = call;
    error.osCode = static_cast<int>(e);
    error.device = path;
    SetLastCommError(error);
    // A plain null converts to either unique_ptr type, so OpenSystemDevice and Open can both
    // return this call directly.
    return nullptr;
}

}  // namespace

std::unique_ptr<CommDevice> OpenSystemDevice(const std::string& name) {
    const std::optional<std::string> path = ResolveDeviceName(name);
    if (!path)
        return Refuse(CommError::Kind::kAbsent, ERROR_FILE_NOT_FOUND, "ResolveDeviceName", 0, "");
    return WinCommDevice::Open(*path);
}

std::unique_ptr<WinCommDevice> WinCommDevice::Open(const std::string& path) {
    using Kind = CommError::Kind;
    // Share mode 0 makes the open exclusive. Overlapped mode lets a read, a write and an event
    // wait be under way together; on a synchronous handle one would hold up the others.
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        switch (e) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_UNIT:
            case ERROR_BAD_NETPATH:
            case ERROR_DEV_NOT_EXIST:
                return Refuse(Kind::kAbsent, ERROR_FILE_NOT_FOUND, "CreateFileW", e, path);
            // Windows answers "access denied" for a port that another
            // program has open: the port is exclusive. Which of the two it
            // is, the explanation tells from whether the port is listed.
            case ERROR_ACCESS_DENIED:
                return Refuse(Kind::kPermissionDenied, ERROR_ACCESS_DENIED, "CreateFileW", e, path);
            case ERROR_SHARING_VIOLATION:
                return Refuse(Kind::kBusy, ERROR_SHARING_VIOLATION, "CreateFileW", e, path);
            default:
                return Refuse(Kind::kOther, ERROR_GEN_FAILURE, "CreateFileW", e, path);
        }
    }
    // The error is read before ::CloseHandle can replace it. Until the device object owns the
    // handle, a failure has to leave through here, or the handle leaks.
    auto refuse = [h, &path](Kind kind, uint32_t error, const char* call) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(h);
        return Refuse(kind, error, call, e, path);
    };
    ::DCB probe{};
    probe.DCBlength = sizeof probe;
    if (::GetFileType(h) != FILE_TYPE_CHAR)  // opened, but no serial device
        return refuse(Kind::kNotSerial, ERROR_FILE_NOT_FOUND, "GetFileType");
    // NUL or a console also counts as a character device; having a comm state is what marks a
    // serial port. The settings read are not used.
    if (!::GetCommState(h, &probe))
        return refuse(Kind::kNotSerial, ERROR_FILE_NOT_FOUND, "GetCommState");

    ::COMMTIMEOUTS immediate{};
    // MAXDWORD here with the other read timeouts at zero makes a driver read return at once with
    // what is buffered. The zero write timeouts set no limit, so a write may take as long as flow
    // control holds it back.
    immediate.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(h, &immediate))
        return refuse(Kind::kOther, ERROR_GEN_FAILURE, "SetCommTimeouts");
    ::SetCommMask(h, 0);
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_RXABORT);

    // Both events reset themselves and start unset. There are two because such an event releases
    // one waiter per signal: with a single one, a signal meant for the drain could be used up by
    // an event waiter.
    const HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE drainWake = wake ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    // drainWake is null when either creation failed, so this one test covers both.
    if (!drainWake) {
        if (wake) ::CloseHandle(wake);
        return refuse(Kind::kOther, ERROR_NOT_ENOUGH_MEMORY, "CreateEventW");
    }
    // From here the device owns the handle and both events, and later failures clean up through
    // its CloseHandle.
    std::unique_ptr<WinCommDevice> device(new WinCommDevice(path, h, wake, drainWake));
    device->m_timeouts = COMMTIMEOUTS{};
    try {
        device->m_tx.Start();
    } catch (const std::system_error&) {
        // Works without a running drain, since Stop returns early when there is no thread to join.
        // The error is set afterwards because closing may change it.
        device->CloseHandle();
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return device;
}

// The callbacks capture this, and m_tx keeps references to m_txPort and m_gone, so the object has
// to stay at one address for its whole life.
WinCommDevice::WinCommDevice(std::string path, void* handle, void* wakeEvent, void* drainWakeEvent)
    : m_path(std::move(path)),
      m_handle(handle),
      m_wakeEvent(wakeEvent),
      m_drainWakeEvent(drainWakeEvent),
      m_events(
          wakeEvent, m_gone, [this] { return InQueue(); }, [this] { MarkGone(); }),
      m_txPort(handle, drainWakeEvent, [this] { return StillThere(); }),
      m_tx(m_txPort, m_gone, [this] { MarkGone(); }) {}

WinCommDevice::~WinCommDevice() {
    if (IsOpen()) CloseHandle();
}

bool WinCommDevice::CloseHandle() {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // Waiters and the drain use the handle and the events, so both are ended before anything is
    // closed. Bytes still queued are not sent, and a thread blocked on a write is released by
    // Stop.
    m_events.CloseAndWaitOut();
    m_tx.Stop();

    // Cleared before the close, so that a call starting now gets ERROR_INVALID_HANDLE instead of
    // using a handle value the system may already have given to something else.
    m_handle.store(nullptr);
    const BOOL closed = ::CloseHandle(h);
    ::CloseHandle(H(m_wakeEvent));
    ::CloseHandle(H(m_drainWakeEvent));
    return closed ? true : Fail(ERROR_GEN_FAILURE);
}

// Several threads may find the loss at once; exchange lets only the first do the waking. The flag
// is set before the wakes, since a waiter woken earlier would see nothing new and sleep again.
// WakeAll takes the queue's mutex, so this must not be called with that held; the drain lets go of
// it first.
void WinCommDevice::MarkGone() {
    if (m_gone.exchange(true)) return;
    m_events.Wake();
    m_tx.WakeAll();
}

// The number of received bytes waiting in the driver, or -1 when the device is gone. A failing
// ClearCommError counts as a loss for good: nothing here sets m_gone back.
long long WinCommDevice::InQueue() {
    if (m_gone.load()) return -1;
    DWORD errors = 0;
    ::COMSTAT stat{};
    if (!::ClearCommError(H(m_handle.load()), &errors, &stat)) {
        MarkGone();
        return -1;
    }
    return stat.cbInQue;
}

// Used after a failed call to tell a lost device from a refused request, and marks the device gone
// if it is. It makes a system call that may change the last error, so a caller that needs the old
// one reads it first.
bool WinCommDevice::StillThere() { return InQueue() >= 0; }

// --- configuration ---------------------------------------------------------

bool WinCommDevice::SetupComm(uint32_t inQueue, uint32_t outQueue) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // Only a recommendation to the driver; some refuse sizes they do not
    // like, which changes nothing the caller relies on.
    ::SetupComm(h, inQueue, outQueue);
    return true;
}

bool WinCommDevice::GetCommState(DCB* dcb) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    ::DCB s{};
    s.DCBlength = sizeof s;
    if (!::GetCommState(h, &s)) {
        const DWORD e = ::GetLastError();
        if (!StillThere()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        return Fail(e == ERROR_INVALID_PARAMETER ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
    }
    DcbFromSystem(s, dcb);
    return true;
}

bool WinCommDevice::SetCommState(const DCB* dcb) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    ::DCB s{};
    // The record starts from zeros, not from the port's present settings, so a field that
    // DcbToSystem leaves alone reaches the driver as zero.
    DcbToSystem(*dcb, &s);
    if (::SetCommState(h, &s)) return true;
    const DWORD e = ::GetLastError();
    if (!StillThere()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // A driver refuses what its hardware cannot do with "invalid parameter";
    // some say "not supported" or "general failure" instead.
    (void)e;
    return Fail(ERROR_INVALID_PARAMETER);
}

bool WinCommDevice::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(m_stateMutex);
    *timeouts = m_timeouts;
    return true;
}

bool WinCommDevice::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(m_stateMutex);
    // Stored for GetCommTimeouts only: the driver keeps the timeouts Open gave it, and ReadFile
    // does not look at these.
    m_timeouts = *timeouts;
    return true;
}

// --- events ----------------------------------------------------------------

bool WinCommDevice::GetCommMask(uint32_t* mask) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!mask) return Fail(ERROR_INVALID_PARAMETER);
    *mask = m_events.Mask();
    return true;
}

bool WinCommDevice::SetCommMask(uint32_t mask) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    m_events.SetMask(h, mask);
    return true;
}

// The OVERLAPPED is not used: the outcome comes back through the return value and events. events
// may be null, and is zeroed before the first check, so a closed device reports no event.
bool WinCommDevice::WaitCommEvent(uint32_t* events, OVERLAPPED* /*overlapped*/) {
    uint32_t scratch = 0;
    uint32_t& out = events ? *events : scratch;
    out = 0;
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    return m_events.Wait(m_handle.load(), out);
}

// --- status ----------------------------------------------------------------

bool WinCommDevice::ClearCommError(uint32_t* errors, COMSTAT* stat) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    uint32_t bits = 0;
    COMSTAT s{};
    if (!m_gone.load()) {
        DWORD e = 0;
        ::COMSTAT sys{};
        if (::ClearCommError(h, &e, &sys)) {
            bits = e & (CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK | CE_TXFULL);
            s.fCtsHold = sys.fCtsHold;
            s.fDsrHold = sys.fDsrHold;
            s.fRlsdHold = sys.fRlsdHold;
            s.fXoffHold = sys.fXoffHold;
            s.fXoffSent = sys.fXoffSent;
            s.fEof = sys.fEof;
            s.fTxim = sys.fTxim;
            s.cbInQue = sys.cbInQue;
        } else {
            MarkGone();
        }
    }
    // Taken from our queue, not from the driver. A chunk being written still counts: with 100
    // bytes queued and all of them handed to Send, this says 100 until Send returns.
    s.cbOutQue = static_cast<uint32_t>(m_tx.Queued());
    // The flag is looked at again because the failed call above may only now have set it.
    if (m_gone.load()) bits |= CE_IOE;
    if (errors) *errors = bits;
    if (stat) *stat = s;
    return true;
}

bool WinCommDevice::GetCommModemStatus(uint32_t* status) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    *status = 0;
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    DWORD bits = 0;
    if (!::GetCommModemStatus(h, &bits)) {
        if (!StillThere()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        return true;  // no modem lines: all off
    }
    *status = bits & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    return true;
}

bool WinCommDevice::EscapeCommFunction(uint32_t function) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // Unknown codes have to be refused here: further down, a call the driver rejects still counts
    // as success while the device is there.
    switch (function) {
        case SETDTR:
        case CLRDTR:
        case SETRTS:
        case CLRRTS:
        case SETBREAK:
        case CLRBREAK:
        case SETXOFF:
        case SETXON:
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (::EscapeCommFunction(h, function)) return true;
    // A device without the line (a virtual port) is not a failure.
    return StillThere() || Fail(ERROR_DEVICE_NOT_CONNECTED);
}

bool WinCommDevice::SetCommBreak() { return EscapeCommFunction(SETBREAK); }

bool WinCommDevice::ClearCommBreak() { return EscapeCommFunction(CLRBREAK); }

bool WinCommDevice::PurgeComm(uint32_t flags) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) {
        // The queue is emptied first. In the other order the drain could start on another old
        // chunk between the two calls. Purge also begins a new epoch, so the aborted chunk changes
        // no count, and writers waiting on dropped bytes are released.
        m_tx.Purge();
        // Also ends the drain's write in flight.
        if (!m_gone.load()) ::PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    // Either receive flag just clears the driver's buffer; PURGE_RXABORT is not passed on, so a
    // read under way in another thread is not aborted.
    if ((flags & (PURGE_RXCLEAR | PURGE_RXABORT)) && !m_gone.load()) ::PurgeComm(h, PURGE_RXCLEAR);
    return true;
}

// --- transfer --------------------------------------------------------------

bool WinCommDevice::TransmitCommChar(int8_t c) {
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (::TransmitCommChar(h, static_cast<char>(c))) return true;
    return StillThere() ? Fail(ERROR_GEN_FAILURE) : Fail(ERROR_DEVICE_NOT_CONNECTED);
}

// Does not wait for bytes to arrive: it reads what the driver already holds and succeeds with 0
// when that is nothing.
bool WinCommDevice::ReadFile(void* buffer, uint32_t toRead, uint32_t* read, OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& got = read ? *read : scratch;
    got = 0;
    const HANDLE h = H(m_handle.load());
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // Reset before the early returns, so a record used again does not show the result of an
    // earlier transfer.
    if (ov) *ov = OVERLAPPED{};
    if (toRead == 0) return true;
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    const long long waiting = InQueue();
    if (waiting < 0) {
        if (ov) ov->status = ERROR_DEVICE_NOT_CONNECTED;
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    // With toRead 100 and 12 bytes waiting, n is 12. Asking for no more than is there is what lets
    // the read finish at once.
    const DWORD n = static_cast<DWORD>(std::min<long long>(toRead, waiting));
    if (n == 0) return true;  // nothing has arrived

    // On the heap because the driver writes into the record until the read ends. If even the
    // cancel fails, the record is given up rather than freed under the driver.
    auto owned = std::make_unique<Transfer>();
    Transfer& t = *owned;
    if (!t.Ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    DWORD moved = 0;
    // No count is asked for here, since an overlapped read may still be running on return; both
    // paths below get it from GetOverlappedResult.
    bool done = ::ReadFile(h, buffer, n, nullptr, &t.ov) != 0;
    if (!done && ::GetLastError() == ERROR_IO_PENDING) {
        // The bytes are there, so the read ends at once; should a driver
        // keep it anyway, what it has moved by then is the answer.
        if (::WaitForSingleObject(t.ov.hEvent, 1000) != WAIT_OBJECT_0 &&
            !CancelAndWait(h, t, MAXDWORD)) {
            (void)owned.release();  // the driver still holds the record
            return Fail(ERROR_GEN_FAILURE);
        }
        done = ::GetOverlappedResult(h, &t.ov, &moved, TRUE) != 0;
        // An abort follows from the cancel above and is no failure: the call succeeds with the
        // bytes moved so far, perhaps none.
        if (!done && ::GetLastError() == ERROR_OPERATION_ABORTED) done = true;
    } else if (done) {
        ::GetOverlappedResult(h, &t.ov, &moved, FALSE);
    }
    if (!done) {
        if (!StillThere()) {
            if (ov) ov->status = ERROR_DEVICE_NOT_CONNECTED;
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        return Fail(ERROR_GEN_FAILURE);
    }
    got = moved;
    if (ov) ov->transferred = got;
    return true;
}

// Queues the bytes and returns without waiting for the device. The queue copies them, so the
// caller may reuse the buffer at once.
bool WinCommDevice::WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                              OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& out = written ? *written : scratch;
    out = 0;
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (toWrite != 0 && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);

    // The port takes nothing at once: every byte goes through the drain.
    const TransmitQueue::Written w = m_tx.Write(static_cast<const uint8_t*>(buffer), toWrite);
    // w.end is the stream position that completes this write: if 500 bytes were written since the
    // open, a write of 20 ends at 520 and is done once the sent count reaches that.
    const uint32_t error = OverlappedWrite::Start(w, toWrite, out, ov);
    return error == 0 || Fail(error);
}

// There is no IsOpen check: the answer comes from m_tx, which outlives the handle, so a write can
// still be asked about after a loss or a close.
bool WinCommDevice::GetOverlappedResult(OVERLAPPED* ov, uint32_t* transferred, bool wait) {
    uint32_t scratch = 0;
    const uint32_t error =
        OverlappedWrite::Result(m_tx, ov, transferred ? *transferred : scratch, wait);
    return error == 0 || Fail(error);
}

}  // namespace platform::comm
