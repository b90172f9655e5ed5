#include "platform/comm/PosixCommDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/comm/FreshLineSettings.h"
#include "platform/comm/OverlappedWrite.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/SystemDevice.h"
#include "platform/comm/Termios2.h"
#include "platform/comm/TermiosMapping.h"
#include "platform/comm/TtyOpen.h"
#include "platform/comm/WakeFd.h"

namespace platform::comm {

namespace {

// Always returns false, so a caller can set the last error and leave in one return statement.
bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

// A device that cannot do a thing answers one of these; the caller treats
// it as "not there" rather than as a failure.
bool NotSupportedErrno(int error) { return error == ENOTTY || error == EINVAL || error == ENOSYS; }

// The device is gone, not merely busy.
bool GoneErrno(int error) {
    // EBADF counts as a loss too: a descriptor the kernel no longer knows will not recover.
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// The rate the device really runs at: termios2 knows rates the B constants
// do not.
uint32_t RateNow(int fd, const termios& t) {
    uint32_t rate = 0;
    // The B constant is only the fallback, for when termios2 gives no answer or a rate of 0.
    if (!GetActualSpeed(fd, &rate) || rate == 0) rate = RateOf(cfgetospeed(&t));
    return rate;
}

}  // namespace

std::unique_ptr<CommDevice> OpenSystemDevice(const std::string& name) {
    const std::optional<std::string> path = ResolveDeviceName(name);
    if (!path) {
        // No device to name: the record says only that the name led nowhere.
        CommError error;
        error.kind = CommError::Kind::kAbsent;
        error.code = ERROR_FILE_NOT_FOUND;
        error.call = "ResolvePort";
        SetLastCommError(error);
        return nullptr;
    }
    return PosixCommDevice::Open(*path);
}

std::unique_ptr<PosixCommDevice> PosixCommDevice::Open(const std::string& path) {
    CommError error;
    const int fd = OpenTty(path, &error);
    if (fd < 0) {
        SetLastCommError(error);
        return nullptr;
    }

    const int waitWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int drainWake = waitWake >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (drainWake < 0) {
        if (waitWake >= 0) ::close(waitWake);
        CloseTty(fd);
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    std::unique_ptr<PosixCommDevice> device(new PosixCommDevice(path, fd, waitWake, drainWake));
    termios back{};
    ::tcgetattr(fd, &back);
    const uint32_t rate = RateNow(fd, back);
    device->m_dcb = FreshLineSettings(rate);
    DcbFromTermios(back, rate, &device->m_dcb);
    device->m_counters.Start(fd);
    try {
        device->m_tx.Start();
    } catch (const std::system_error&) {
        device->CloseHandle();
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return device;
}

PosixCommDevice::PosixCommDevice(std::string path, int fd, int waitWakeFd, int drainWakeFd)
    : m_path(std::move(path)),
      m_fd(fd),
      m_waitWakeFd(waitWakeFd),
      m_drainWakeFd(drainWakeFd),
      m_txPort(fd, drainWakeFd),
      m_tx(m_txPort, m_gone, [this] { MarkGone(); }) {}

PosixCommDevice::~PosixCommDevice() {
    // Without this test, destroying a device that was already closed would overwrite the caller's
    // last error with ERROR_INVALID_HANDLE.
    if (IsOpen()) CloseHandle();
}

bool PosixCommDevice::CloseHandle() {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);

    // Wake a WaitCommEvent under way and wait it out: it must not poll an fd
    // that is about to be closed (and perhaps reused).
    m_closing.store(true);
    // m_closing is set before the signal, so a wait that wakes finds the reason already in place.
    SignalWakeFd(m_waitWakeFd);
    {
        std::unique_lock lock(m_waitMutex);
        m_waitCv.wait(lock, [this] { return m_waiters == 0; });
    }
    // The drain thread uses both the tty and its eventfd, so it is stopped before either is
    // closed.
    m_tx.Stop();

    // Cleared before the close, so that later calls fail as an invalid handle instead of reaching
    // a descriptor number the system may have given out again.
    m_fd.store(-1);
    const int closed = CloseTty(fd);
    ::close(m_waitWakeFd);
    ::close(m_drainWakeFd);
    // On Linux an interrupted close() has still released the descriptor, so EINTR counts as
    // closed.
    if (closed != 0 && errno != EINTR) return Fail(ERROR_GEN_FAILURE);
    return true;
}

void PosixCommDevice::MarkGone() {
    // The loss can be noticed by several threads; only the first to set the flag does the waking.
    // The flag is set before the signals, so whoever wakes sees it.
    if (m_gone.exchange(true)) return;
    SignalWakeFd(m_waitWakeFd);
    m_tx.WakeAll();
}

// Always returns false. A loss is permanent and gives ERROR_DEVICE_NOT_CONNECTED; any other errno
// gives ERROR_GEN_FAILURE and leaves the device usable.
bool PosixCommDevice::FailFromErrno(int error) {
    if (GoneErrno(error)) {
        MarkGone();
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    return Fail(ERROR_GEN_FAILURE);
}

// --- configuration ---------------------------------------------------------

bool PosixCommDevice::SetupComm(uint32_t inQueue, uint32_t outQueue) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(m_stateMutex);
    // The sizes are only stored; this call resizes neither the kernel's buffers nor m_tx.
    m_inQueue = inQueue;
    m_outQueue = outQueue;
    return true;
}

// Answers from the stored record and does not ask the tty, so a change made through another
// descriptor does not show here.
bool PosixCommDevice::GetCommState(DCB* dcb) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(m_stateMutex);
    *dcb = m_dcb;
    return true;
}

// The order is check, apply, read back, then store. m_dcb is replaced only at the very end, so
// after a refusal it still holds the earlier record, which the way back relies on.
bool PosixCommDevice::SetCommState(const DCB* dcb) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    const DCB& d = *dcb;

    // What no termios can express is refused before anything is touched.
    if (!DcbExpressible(d)) return Fail(ERROR_INVALID_PARAMETER);

    termios before{};
    if (::tcgetattr(fd, &before) != 0) return FailFromErrno(errno);
    // Starting from the current settings keeps the flags that ApplyDcb does not touch.
    termios t = before;
    const bool standard = ApplyDcb(d, &t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return FailFromErrno(errno);
    // A rate without a B constant, such as 250000, is set in this second step. It has to follow
    // tcsetattr, which would otherwise write its own speed over it.
    bool ok = standard || SetCustomSpeed(fd, d.BaudRate);

    // Read back: tcsetattr answers 0 when it took any part of the request.
    termios back{};
    if (ok && ::tcgetattr(fd, &back) != 0) return FailFromErrno(errno);
    // The rate must match exactly: if 250000 was asked for and the device reports 249600, the
    // request is refused and undone.
    ok = ok && TookSettings(t, back) && RateNow(fd, back) == d.BaudRate;
    if (!ok) {
        // Put back what was in force, so GetCommState still tells the truth.
        ::tcsetattr(fd, TCSANOW, &before);
        {
            std::lock_guard lock(m_stateMutex);
            speed_t code = B0;
            const uint32_t old = m_dcb.BaudRate;
            // The saved termios cannot be relied on to carry a rate without a B constant, so such
            // a rate is set again from the old record.
            if (old != 0 && !StandardSpeed(old, &code)) SetCustomSpeed(fd, old);
        }
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // DTR and RTS follow the record as on the platform; a pty has neither.
    if (d.fDtrControl == DTR_CONTROL_ENABLE || d.fDtrControl == DTR_CONTROL_DISABLE)
        SetModemBit(TIOCM_DTR, d.fDtrControl == DTR_CONTROL_ENABLE);
    // With handshake or toggle control neither value matches, and the line is not forced from
    // here. The result is not checked: by now the settings themselves have been accepted.
    if (d.fRtsControl == RTS_CONTROL_ENABLE || d.fRtsControl == RTS_CONTROL_DISABLE)
        SetModemBit(TIOCM_RTS, d.fRtsControl == RTS_CONTROL_ENABLE);
    std::lock_guard lock(m_stateMutex);
    m_dcb = d;
    return true;
}

bool PosixCommDevice::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(m_stateMutex);
    *timeouts = m_timeouts;
    return true;
}

bool PosixCommDevice::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    // Kept and reported back; reads here never wait whatever they say.
    std::lock_guard lock(m_stateMutex);
    m_timeouts = *timeouts;
    return true;
}

// --- events ----------------------------------------------------------------

bool PosixCommDevice::GetCommMask(uint32_t* mask) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!mask) return Fail(ERROR_INVALID_PARAMETER);
    *mask = m_mask.load();
    return true;
}

bool PosixCommDevice::SetCommMask(uint32_t mask) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    // The order matters: mask, then generation, then signal. A wait woken by the signal sees the
    // new generation and returns, and the next one reads the new mask. Setting the same mask again
    // also counts as a change.
    m_mask.store(mask);
    m_maskGeneration.fetch_add(1);
    SignalWakeFd(m_waitWakeFd);
    return true;
}

// Blocks the calling thread even when an OVERLAPPED is passed. It returns true with EV_RXCHAR for
// unread bytes, true with 0 after a mask change, and false on closing or loss. Bytes left unread
// make the next wait return at once.
bool PosixCommDevice::WaitCommEvent(uint32_t* events, OVERLAPPED* /*overlapped*/) {
    uint32_t scratch = 0;
    uint32_t& out = events ? *events : scratch;
    out = 0;
    {
        std::lock_guard lock(m_waitMutex);
        // The test and the count share one lock with CloseHandle: either this wait is counted and
        // CloseHandle waits for it, or it sees m_closing and never touches the descriptor.
        if (m_closing.load() || !IsOpen()) return Fail(ERROR_INVALID_HANDLE);
        ++m_waiters;
    }
    // Takes the count back on every return path below; a missed one would leave CloseHandle
    // waiting forever.
    struct Leave {
        PosixCommDevice* self;
        ~Leave() {
            {
                std::lock_guard lock(self->m_waitMutex);
                --self->m_waiters;
            }
            self->m_waitCv.notify_all();
        }
    } leave{this};

    const int fd = m_fd.load();
    // A change of the mask before this wait began does not end it.
    ClearWakeFd(m_waitWakeFd);
    // A mask change between the clear and this line only costs an extra round, because the loop
    // reads the mask afterwards.
    const uint64_t generation = m_maskGeneration.load();

    for (;;) {
        // CloseHandle sets m_closing before it signals, so a signal swallowed by the clear above
        // is still noticed here.
        if (m_closing.load()) return Fail(ERROR_OPERATION_ABORTED);
        const uint32_t mask = m_mask.load();
        const bool wantRx = (mask & EV_RXCHAR) != 0;

        if (m_gone.load()) {
            // Bytes that arrived before the hang-up are still delivered.
            int waiting = 0;
            if (wantRx && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
                out = EV_RXCHAR;
                return true;
            }
            // The first wait to find the loss reports it at once; only later ones are held back.
            if (m_goneReported.exchange(true)) {
                // Do not let a caller that loops on us spin: wait for a mask
                // change or a quarter second, whichever comes first.
                pollfd wake{m_waitWakeFd, POLLIN, 0};
                ::poll(&wake, 1, 250);
                ClearWakeFd(m_waitWakeFd);
                if (m_closing.load()) return Fail(ERROR_OPERATION_ABORTED);
            }
            out = EV_ERR;
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }

        // With no EV_RXCHAR in the mask only a hang-up (always reported by
        // poll) or the wake fd can end the wait.
        pollfd p[2] = {{fd, static_cast<short>(wantRx ? POLLIN : 0), 0}, {m_waitWakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Fail(ERROR_GEN_FAILURE);
        }
        // Looked at before the device, so closing or a mask change wins over bytes that arrive at
        // the same moment. Those bytes stay in the kernel for the next wait.
        if (p[1].revents & POLLIN) {
            ClearWakeFd(m_waitWakeFd);
            if (m_closing.load()) return Fail(ERROR_OPERATION_ABORTED);
            if (m_maskGeneration.load() != generation) {
                out = 0;  // the mask changed during the wait
                return true;
            }
            continue;  // a failure was marked: handled at the top
        }
        const short rev = p[0].revents;
        if (rev & POLLNVAL) {
            MarkGone();
            continue;
        }
        if (wantRx && (rev & POLLIN)) {
            int waiting = 0;
            // POLLIN can also accompany a hang-up, so the byte count decides: more than 0 is data
            // and is delivered first, 0 together with a hang-up is a loss.
            if (::ioctl(fd, FIONREAD, &waiting) != 0) {
                MarkGone();
                continue;
            }
            if (waiting > 0) {
                out = EV_RXCHAR;
                return true;
            }
            if (rev & (POLLHUP | POLLERR)) {
                MarkGone();
                continue;
            }
            // Ready with nothing counted yet: the pty moves bytes to the
            // reading side a moment after poll sees them. Look again shortly.
            pollfd wake{m_waitWakeFd, POLLIN, 0};
            ::poll(&wake, 1, 1);
            // A wake that cuts this pause short is not cleared here, so the next full poll still
            // sees it.
            continue;
        }
        if (rev & (POLLHUP | POLLERR)) {
            MarkGone();
            continue;
        }
    }
}

// --- status ----------------------------------------------------------------

bool PosixCommDevice::ModemBits(int* bits) {
    *bits = 0;
    if (::ioctl(m_fd.load(), TIOCMGET, bits) == 0) return true;
    const int e = errno;
    *bits = 0;
    if (NotSupportedErrno(e)) return true;  // no modem lines: all off
    return FailFromErrno(e);
}

bool PosixCommDevice::SetModemBit(int bit, bool on) {
    // TIOCMBIS and TIOCMBIC change only the given bit, so DTR and RTS can be set without first
    // reading the other.
    if (::ioctl(m_fd.load(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    const int e = errno;
    if (NotSupportedErrno(e)) return true;
    return FailFromErrno(e);
}

// Succeeds even when the device is lost: the loss is told through CE_IOE in errors, not through
// the return value.
bool PosixCommDevice::ClearCommError(uint32_t* errors, COMSTAT* stat) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    uint32_t bits = 0;
    COMSTAT s{};

    if (!m_gone.load()) {
        // A hang-up shows in poll at once; this costs no wait.
        pollfd p{fd, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) MarkGone();
    }
    int waiting = 0;
    // Asked even after a loss, so that bytes which came in before it are still counted.
    if (::ioctl(fd, FIONREAD, &waiting) == 0) {
        if (waiting > 0) s.cbInQue = static_cast<uint32_t>(waiting);
    } else if (GoneErrno(errno)) {
        MarkGone();
    }

    bool cts = true;
    bool ctsFlow = false;
    if (!m_gone.load()) {
        std::lock_guard lock(m_stateMutex);
        ctsFlow = m_dcb.fOutxCtsFlow != 0;
        bits |= m_counters.TakeChanges(fd);
    }
    if (ctsFlow && !m_gone.load()) {
        int lines = 0;
        // If the lines cannot be read, cts stays true and no hold is reported. A hold needs both
        // CTS flow control in the record and a CTS line that reads as off.
        if (::ioctl(fd, TIOCMGET, &lines) == 0) cts = (lines & TIOCM_CTS) != 0;
    }
    s.fCtsHold = (ctsFlow && !cts) ? 1 : 0;

    int kernelQueued = 0;
    if (!m_gone.load() && ::ioctl(fd, TIOCOUTQ, &kernelQueued) != 0) kernelQueued = 0;
    // With 300 bytes in our queue and 200 in the kernel's, the caller sees 500. After a loss only
    // our own part counts.
    s.cbOutQue = static_cast<uint32_t>(m_tx.Queued()) +
                 static_cast<uint32_t>(kernelQueued > 0 ? kernelQueued : 0);
    // Tested last, so a loss noticed by any step above is already in this answer.
    if (m_gone.load()) bits |= CE_IOE;
    if (errors) *errors = bits;
    if (stat) *stat = s;
    return true;
}

bool PosixCommDevice::GetCommModemStatus(uint32_t* status) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    *status = 0;
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    int bits = 0;
    // A tty without modem lines gives true with no bits set, so the status is 0 and the call
    // succeeds.
    if (!ModemBits(&bits)) return false;
    if (bits & TIOCM_CTS) *status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) *status |= MS_DSR_ON;
    if (bits & TIOCM_RNG) *status |= MS_RING_ON;
    if (bits & TIOCM_CAR) *status |= MS_RLSD_ON;
    return true;
}

bool PosixCommDevice::EscapeCommFunction(uint32_t function) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    switch (function) {
        case SETDTR:
            return SetModemBit(TIOCM_DTR, true);
        case CLRDTR:
            return SetModemBit(TIOCM_DTR, false);
        case SETRTS:
            return SetModemBit(TIOCM_RTS, true);
        case CLRRTS:
            return SetModemBit(TIOCM_RTS, false);
        case SETBREAK:
            return SetCommBreak();
        case CLRBREAK:
            return ClearCommBreak();
        case SETXOFF:
            // TCOOFF holds back our own output and sends no XOFF character; SETXON releases it.
            // FailFromErrno returns false, so the expression is true only when tcflow succeeded.
            return ::tcflow(fd, TCOOFF) == 0 || FailFromErrno(errno);
        case SETXON:
            return ::tcflow(fd, TCOON) == 0 || FailFromErrno(errno);
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

bool PosixCommDevice::SetCommBreak() {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    // The break has no time limit: it lasts until ClearCommBreak.
    if (::ioctl(fd, TIOCSBRK) == 0) return true;
    return NotSupportedErrno(errno) || FailFromErrno(errno);
}

bool PosixCommDevice::ClearCommBreak() {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (::ioctl(fd, TIOCCBRK) == 0) return true;
    return NotSupportedErrno(errno) || FailFromErrno(errno);
}

bool PosixCommDevice::PurgeComm(uint32_t flags) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) {
        // Our queue is emptied before the kernel's; the other way round, the drain thread could
        // refill the kernel from it after the flush.
        m_tx.Purge();
        if (!m_gone.load()) ::tcflush(fd, TCOFLUSH);
    }
    if ((flags & (PURGE_RXCLEAR | PURGE_RXABORT)) && !m_gone.load()) ::tcflush(fd, TCIFLUSH);
    return true;
}

// --- transfer --------------------------------------------------------------

bool PosixCommDevice::TransmitCommChar(int8_t c) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // The cast keeps the bit pattern: -1 goes out as 0xFF.
    const int error = m_tx.WriteAhead(static_cast<uint8_t>(c));
    if (error == 0) return true;
    // No room at the moment is not a loss, so the device stays usable.
    if (error == EAGAIN) return Fail(ERROR_GEN_FAILURE);
    return FailFromErrno(error);
}

// Never waits. With 30 bytes waiting and toRead 100 it gives 30; a second call right after gives
// true with 0 if nothing more came. The OVERLAPPED is filled in before the return and is never
// left pending.
bool PosixCommDevice::ReadFile(void* buffer, uint32_t toRead, uint32_t* read, OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& got = read ? *read : scratch;
    got = 0;
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (ov) *ov = OVERLAPPED{};
    if (toRead == 0) return true;
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    for (;;) {
        // m_gone is not tested first, so bytes that WaitCommEvent still announces after a hang-up
        // can be fetched.
        const ssize_t r = ::read(fd, buffer, toRead);
        if (r > 0) {
            got = static_cast<uint32_t>(r);
            if (ov) ov->transferred = got;
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) return true;  // nothing has arrived
        // 0 with VMIN 1 is a hang-up, as is EIO.
        MarkGone();
        if (ov) ov->status = ERROR_DEVICE_NOT_CONNECTED;
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
}

bool PosixCommDevice::WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                                OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& out = written ? *written : scratch;
    out = 0;
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (toWrite != 0 && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);

    const TransmitQueue::Written w = m_tx.Write(static_cast<const uint8_t*>(buffer), toWrite);
    if (w.error != 0) return FailFromErrno(w.error);
    // Turns what the queue did with the bytes into out and ov; a code other than 0 becomes the
    // last error and a false return.
    const uint32_t error = OverlappedWrite::Start(w, toWrite, out, ov);
    return error == 0 || Fail(error);
}

bool PosixCommDevice::GetOverlappedResult(OVERLAPPED* ov, uint32_t* transferred, bool wait) {
    uint32_t scratch = 0;
    // Answered from the queue and the OVERLAPPED alone; neither m_fd nor m_gone is consulted here.
    const uint32_t error =
        OverlappedWrite::Result(m_tx, ov, transferred ? *transferred : scratch, wait);
    return error == 0 || Fail(error);
}

}  // namespace platform::comm
