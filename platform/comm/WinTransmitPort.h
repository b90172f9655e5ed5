// The transmit queue's port on Windows: every byte goes through the drain,
// which hands a chunk to the device with an overlapped WriteFile and waits
// for it to finish, or for a wake event that cancels it.
#pragma once

#include <functional>
#include <memory>

#include "platform/comm/TransmitQueue.h"

namespace platform::comm {

struct Transfer;

class WinTransmitPort final : public TransmitPort {
public:
    // handle: the device, opened overlapped; wakeEvent: an auto-reset event
    // that ends the drain's waits; stillThere: asks the device whether it is
    // still there (and marks it failed when not). Handles are not owned and
    // kept as void* so that this header needs no system header.
    WinTransmitPort(void* handle, void* wakeEvent, std::function<bool()> stillThere);
    ~WinTransmitPort() override;
    WinTransmitPort(const WinTransmitPort&) = delete;
    WinTransmitPort& operator=(const WinTransmitPort&) = delete;

    // Takes nothing: an overlapped write answers "pending" and finishes on
    // the drain.
    Result SendNow(const uint8_t* bytes, size_t count) override;
    Result Send(const uint8_t* bytes, size_t count) override;
    // After a failed write that left the device there: a short pause, so a
    // failing driver is not asked again in a tight loop.
    bool WaitForRoom() override;
    void Wake() override;

private:
    void* const m_handle;
    void* const m_wakeEvent;
    const std::function<bool()> m_stillThere;
    std::unique_ptr<Transfer> m_transfer;  // the drain's; one write at a time
};

}  // namespace platform::comm
