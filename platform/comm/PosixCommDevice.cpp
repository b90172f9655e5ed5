#include "platform/comm/PosixCommDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/comm/PortNames.h"
#include "platform/comm/SystemDevice.h"
#include "platform/comm/Termios2.h"

namespace platform::comm {

namespace {

struct SpeedEntry {
    uint32_t rate;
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

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

// A device that cannot do a thing answers one of these; the caller treats
// it as "not there" rather than as a failure.
bool NotSupportedErrno(int error) { return error == ENOTTY || error == EINVAL || error == ENOSYS; }

// The device is gone, not merely busy.
bool GoneErrno(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

void DrainEventFd(int fd) {
    uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

void Signal(int fd) {
    const uint64_t one = 1;
    // A full counter still wakes the poll, which is all that matters.
    [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

// Raw: no line editing, no echo, no translation, no signals; 8 bits clean.
void MakeRaw(termios* t) {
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

// The record as termios sees it: what the device really runs at.
void FillFromTermios(int fd, const termios& t, DCB* d) {
    uint32_t rate = 0;
    if (!GetActualSpeed(fd, &rate) || rate == 0) rate = RateOf(cfgetospeed(&t));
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
    if (t.c_cflag & CSTOPB)
        d->StopBits = d->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    else
        d->StopBits = ONESTOPBIT;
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

// What of termios must have come back as sent.
constexpr tcflag_t kCheckedCflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kCheckedIflags = IXON | IXOFF | INPCK;

}  // namespace

std::unique_ptr<CommDevice> OpenSystemDevice(const std::string& name) {
    const std::optional<std::string> path = ResolveDeviceName(name);
    if (!path) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return PosixCommDevice::Open(*path);
}

std::unique_ptr<PosixCommDevice> PosixCommDevice::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR)
            Fail(ERROR_FILE_NOT_FOUND);
        else if (e == EACCES || e == EPERM || e == EROFS)
            Fail(ERROR_ACCESS_DENIED);
        else if (e == EBUSY)
            Fail(ERROR_SHARING_VIOLATION);  // TIOCEXCL of someone else
        else
            Fail(ERROR_GEN_FAILURE);
        return nullptr;
    }
    // Every way out from here closes fd.
    auto refuse = [fd](uint32_t error) {
        ::close(fd);
        Fail(error);
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return refuse(ERROR_FILE_NOT_FOUND);
    // The lock that keeps out every other process, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return refuse(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return refuse(ERROR_FILE_NOT_FOUND);  // not a tty
    // Stops non-root openers that do not use flock; root ignores it.
    ::ioctl(fd, TIOCEXCL);
    MakeRaw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return refuse(ERROR_GEN_FAILURE);
    }
    // Bytes written to a pty's other end before anyone opened this one
    // would otherwise greet the next opener.
    ::tcflush(fd, TCIFLUSH);

    const int waitWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int drainWake = waitWake >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (drainWake < 0) {
        if (waitWake >= 0) ::close(waitWake);
        ::ioctl(fd, TIOCNXCL);
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    }

    std::unique_ptr<PosixCommDevice> device(new PosixCommDevice(path, fd, waitWake, drainWake));
    termios back{};
    ::tcgetattr(fd, &back);
    FillFromTermios(fd, back, &device->m_dcb);
    device->m_dcb.XonLim = 2048;
    device->m_dcb.XoffLim = 512;
    serial_icounter_struct counters{};
    if (::ioctl(fd, TIOCGICOUNT, &counters) == 0) {
        device->m_hasCounters = true;
        device->m_lastFrame = counters.frame;
        device->m_lastOverrun = counters.overrun;
        device->m_lastParity = counters.parity;
        device->m_lastBreak = counters.brk;
        device->m_lastBufOverrun = counters.buf_overrun;
    }
    try {
        device->m_drain = std::thread([d = device.get()] { d->DrainLoop(); });
    } catch (const std::system_error&) {
        device->CloseHandle();
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return device;
}

PosixCommDevice::PosixCommDevice(std::string path, int fd, int waitWakeFd, int drainWakeFd)
    : m_path(std::move(path)), m_fd(fd), m_waitWakeFd(waitWakeFd), m_drainWakeFd(drainWakeFd) {}

PosixCommDevice::~PosixCommDevice() {
    if (IsOpen()) CloseHandle();
}

bool PosixCommDevice::CloseHandle() {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);

    // Wake a WaitCommEvent under way and wait it out: it must not poll an fd
    // that is about to be closed (and perhaps reused).
    m_closing.store(true);
    Signal(m_waitWakeFd);
    {
        std::unique_lock lock(m_waitMutex);
        m_waitCv.wait(lock, [this] { return m_waiters == 0; });
    }
    {
        std::lock_guard lock(m_txMutex);
        m_stopDrain = true;
    }
    m_txCv.notify_all();
    Signal(m_drainWakeFd);
    if (m_drain.joinable()) m_drain.join();

    ::ioctl(fd, TIOCNXCL);
    m_fd.store(-1);
    const int closed = ::close(fd);  // also drops the flock
    ::close(m_waitWakeFd);
    ::close(m_drainWakeFd);
    if (closed != 0 && errno != EINTR) return Fail(ERROR_GEN_FAILURE);
    return true;
}

void PosixCommDevice::MarkGone() {
    if (m_gone.exchange(true)) return;
    Signal(m_waitWakeFd);
    // Taking the lock orders the store before any waiter's next look at it.
    { std::lock_guard lock(m_txMutex); }
    m_txCv.notify_all();
}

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
    m_inQueue = inQueue;
    m_outQueue = outQueue;
    return true;
}

bool PosixCommDevice::GetCommState(DCB* dcb) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(m_stateMutex);
    *dcb = m_dcb;
    return true;
}

bool PosixCommDevice::SetCommState(const DCB* dcb) {
    const int fd = m_fd.load();
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    const DCB& d = *dcb;

    // What no termios can express is refused before anything is touched.
    if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY ||
        d.StopBits > TWOSTOPBITS)
        return Fail(ERROR_INVALID_PARAMETER);
    // 1.5 stop bits exist only with 5 data bits, and 5 data bits have no 2.
    const bool fiveBits = d.ByteSize == 5;
    if ((d.StopBits == ONE5STOPBITS && !fiveBits) || (d.StopBits == TWOSTOPBITS && fiveBits))
        return Fail(ERROR_INVALID_PARAMETER);
    // No DSR/DTR flow control and no RTS toggling in the tty layer.
    if (d.fOutxDsrFlow || d.fDtrControl >= DTR_CONTROL_HANDSHAKE ||
        d.fRtsControl > RTS_CONTROL_HANDSHAKE)
        return Fail(ERROR_INVALID_PARAMETER);

    termios before{};
    if (::tcgetattr(fd, &before) != 0) return FailFromErrno(errno);
    termios t = before;
    MakeRaw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[d.ByteSize - 5];
    switch (d.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // With 5 data bits the UART's second stop bit is one and a half long.
    if (d.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    if (d.fParity) t.c_iflag |= INPCK;
    if (d.fOutX) t.c_iflag |= IXON;
    if (d.fInX) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(d.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(d.XoffChar);

    speed_t code = B0;
    const bool standard = StandardSpeed(d.BaudRate, &code);
    if (standard) {
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return FailFromErrno(errno);
    bool ok = standard || SetCustomSpeed(fd, d.BaudRate);

    // Read back: tcsetattr answers 0 when it took any part of the request.
    termios back{};
    uint32_t rate = 0;
    if (ok && ::tcgetattr(fd, &back) != 0) return FailFromErrno(errno);
    if (ok) {
        ok = (back.c_cflag & kCheckedCflags) == (t.c_cflag & kCheckedCflags) &&
             (back.c_iflag & kCheckedIflags) == (t.c_iflag & kCheckedIflags);
        if (!GetActualSpeed(fd, &rate) || rate == 0) rate = RateOf(cfgetospeed(&back));
        ok = ok && rate == d.BaudRate;
    }
    if (!ok) {
        // Put back what was in force, so GetCommState still tells the truth.
        ::tcsetattr(fd, TCSANOW, &before);
        {
            std::lock_guard lock(m_stateMutex);
            uint32_t old = m_dcb.BaudRate;
            if (old != 0 && !StandardSpeed(old, &code)) SetCustomSpeed(fd, old);
        }
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // DTR and RTS follow the record as on the platform; a pty has neither.
    if (d.fDtrControl == DTR_CONTROL_ENABLE || d.fDtrControl == DTR_CONTROL_DISABLE)
        SetModemBit(TIOCM_DTR, d.fDtrControl == DTR_CONTROL_ENABLE);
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
    m_mask.store(mask);
    m_maskGeneration.fetch_add(1);
    Signal(m_waitWakeFd);
    return true;
}

bool PosixCommDevice::WaitCommEvent(uint32_t* events, OVERLAPPED* /*overlapped*/) {
    uint32_t scratch = 0;
    uint32_t& out = events ? *events : scratch;
    out = 0;
    {
        std::lock_guard lock(m_waitMutex);
        if (m_closing.load() || !IsOpen()) return Fail(ERROR_INVALID_HANDLE);
        ++m_waiters;
    }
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
    DrainEventFd(m_waitWakeFd);
    const uint64_t generation = m_maskGeneration.load();

    for (;;) {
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
            if (m_goneReported.exchange(true)) {
                // Do not let a caller that loops on us spin: wait for a mask
                // change or a quarter second, whichever comes first.
                pollfd wake{m_waitWakeFd, POLLIN, 0};
                ::poll(&wake, 1, 250);
                DrainEventFd(m_waitWakeFd);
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
        if (p[1].revents & POLLIN) {
            DrainEventFd(m_waitWakeFd);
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
    if (::ioctl(m_fd.load(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    const int e = errno;
    if (NotSupportedErrno(e)) return true;
    return FailFromErrno(e);
}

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
        serial_icounter_struct c{};
        if (m_hasCounters && ::ioctl(fd, TIOCGICOUNT, &c) == 0) {
            if (c.frame != m_lastFrame) bits |= CE_FRAME;
            if (c.overrun != m_lastOverrun) bits |= CE_OVERRUN;
            if (c.parity != m_lastParity) bits |= CE_RXPARITY;
            if (c.brk != m_lastBreak) bits |= CE_BREAK;
            if (c.buf_overrun != m_lastBufOverrun) bits |= CE_RXOVER;
            m_lastFrame = c.frame;
            m_lastOverrun = c.overrun;
            m_lastParity = c.parity;
            m_lastBreak = c.brk;
            m_lastBufOverrun = c.buf_overrun;
        }
    }
    if (ctsFlow && !m_gone.load()) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) cts = (lines & TIOCM_CTS) != 0;
    }
    s.fCtsHold = (ctsFlow && !cts) ? 1 : 0;

    int kernelQueued = 0;
    if (!m_gone.load() && ::ioctl(fd, TIOCOUTQ, &kernelQueued) != 0) kernelQueued = 0;
    {
        std::lock_guard lock(m_txMutex);
        s.cbOutQue = static_cast<uint32_t>(QueuedLocked()) +
                     static_cast<uint32_t>(kernelQueued > 0 ? kernelQueued : 0);
    }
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
        {
            std::lock_guard lock(m_txMutex);
            m_tx.clear();
            m_txHead = 0;
            m_sentEnd = m_queuedEnd;  // dropped bytes count as done for waiters
        }
        m_txCv.notify_all();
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
    int error = 0;
    {
        // Under the queue's lock, so it lands between two of the drain's writes.
        std::lock_guard lock(m_txMutex);
        for (;;) {
            const ssize_t w = ::write(fd, &c, 1);
            if (w == 1) return true;
            if (w < 0 && errno == EINTR) continue;
            error = w < 0 ? errno : EIO;
            break;
        }
    }
    if (error == EAGAIN) return Fail(ERROR_GEN_FAILURE);
    return FailFromErrno(error);
}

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

    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    std::unique_lock lock(m_txMutex);
    size_t done = 0;
    if (QueuedLocked() == 0) {
        // Nothing ahead of us: give the kernel what it takes now.
        while (done < toWrite) {
            const ssize_t w = ::write(fd, bytes + done, toWrite - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EAGAIN) break;
            const int e = w < 0 ? errno : EIO;
            lock.unlock();
            return FailFromErrno(e);
        }
    }
    m_sentEnd += done;
    m_queuedEnd += toWrite;
    if (done < toWrite) {
        if (m_txHead > 0 && m_txHead >= m_tx.size() / 2) {
            m_tx.erase(m_tx.begin(), m_tx.begin() + static_cast<std::ptrdiff_t>(m_txHead));
            m_txHead = 0;
        }
        m_tx.insert(m_tx.end(), bytes + done, bytes + toWrite);
    }
    if (ov) {
        *ov = OVERLAPPED{};
        ov->isWrite = 1;
        ov->endOfWrite = m_queuedEnd;
        ov->transferred = toWrite;
    }
    if (done == toWrite) {
        out = toWrite;
        return true;
    }
    if (ov) ov->status = ERROR_IO_PENDING;
    lock.unlock();
    m_txCv.notify_all();
    return Fail(ERROR_IO_PENDING);
}

bool PosixCommDevice::GetOverlappedResult(OVERLAPPED* ov, uint32_t* transferred, bool wait) {
    if (!ov) return Fail(ERROR_INVALID_PARAMETER);
    uint32_t scratch = 0;
    uint32_t& out = transferred ? *transferred : scratch;
    out = 0;
    if (!ov->isWrite) {
        // Reads finish inside ReadFile.
        out = ov->transferred;
        return ov->status == 0 || Fail(ov->status);
    }
    std::unique_lock lock(m_txMutex);
    auto done = [&] { return m_sentEnd >= ov->endOfWrite; };
    if (wait) m_txCv.wait(lock, [&] { return done() || m_gone.load() || m_stopDrain; });
    if (done()) {
        ov->status = 0;
        out = ov->transferred;
        return true;
    }
    if (m_gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (m_stopDrain) return Fail(ERROR_OPERATION_ABORTED);
    return Fail(ERROR_IO_PENDING);
}

void PosixCommDevice::DrainLoop() {
    const int fd = m_fd.load();
    std::unique_lock lock(m_txMutex);
    for (;;) {
        m_txCv.wait(lock, [this] { return m_stopDrain || (QueuedLocked() > 0 && !m_gone.load()); });
        if (m_stopDrain) return;
        const ssize_t w = ::write(fd, m_tx.data() + m_txHead, QueuedLocked());
        if (w > 0) {
            m_txHead += static_cast<size_t>(w);
            m_sentEnd += static_cast<uint64_t>(w);
            if (m_txHead == m_tx.size()) {
                m_tx.clear();
                m_txHead = 0;
            }
            m_txCv.notify_all();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // The other end is not reading: sleep until it does, or until we
            // are told to stop.
            lock.unlock();
            pollfd p[2] = {{fd, POLLOUT, 0}, {m_drainWakeFd, POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (r > 0 && (p[1].revents & POLLIN)) DrainEventFd(m_drainWakeFd);
            if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                !(p[0].revents & POLLOUT))
                MarkGone();
            lock.lock();
            continue;
        }
        // EIO and the like: the device went away; what is queued stays
        // counted and is never sent.
        lock.unlock();
        MarkGone();
        lock.lock();
    }
}

}  // namespace platform::comm
