// The transmit queue's port on POSIX: non-blocking write() on the tty, and
// poll() for room with an eventfd that ends the wait.
#pragma once

#include "platform/comm/TransmitQueue.h"

namespace platform::comm {

class PosixTransmitPort final : public TransmitPort {
public:
    // fd: the device (non-blocking); wakeFd: an eventfd (non-blocking). Not owned.
    PosixTransmitPort(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}

    Result SendNow(const uint8_t* bytes, size_t count) override;
    // The fd never blocks: the same as SendNow, one write() at a time.
    Result Send(const uint8_t* bytes, size_t count) override;
    bool WaitForRoom() override;
    void Wake() override;

private:
    const int m_fd;
    const int m_wakeFd;
};

}  // namespace platform::comm
