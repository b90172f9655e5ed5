#include "platform/comm/PosixTransmitPort.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm/WakeFd.h"

namespace platform::comm {

TransmitPort::Result PosixTransmitPort::SendNow(const uint8_t* bytes, size_t count) {
    Result result;
    while (result.taken < count) {
        const ssize_t w = ::write(m_fd, bytes + result.taken, count - result.taken);
        if (w > 0) {
            result.taken += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            result.kind = Result::Kind::kAgain;
            result.error = EAGAIN;
            return result;
        }
        // EIO and the like: the device went away.
        result.kind = Result::Kind::kGone;
        result.error = w < 0 ? errno : EIO;
        return result;
    }
    return result;
}

TransmitPort::Result PosixTransmitPort::Send(const uint8_t* bytes, size_t count) {
    return SendNow(bytes, count);
}

bool PosixTransmitPort::WaitForRoom() {
    // The other end is not reading: sleep until it does, or until we are
    // told to stop.
    pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r > 0 && (p[1].revents & POLLIN)) ClearWakeFd(m_wakeFd);
    return !(r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & POLLOUT));
}

void PosixTransmitPort::Wake() { SignalWakeFd(m_wakeFd); }

}  // namespace platform::comm
