// Stands in for the device of a port object that has none (empty, failed
// or closed): every call fails as the platform's calls on a closed handle
// do, so the operations keep their shape and never dereference nothing.
#pragma once

#include <cstdint>

#include "platform/comm/CommDevice.h"
#include "platform/comm/CommTypes.h"

class NoDevice final : public platform::comm::CommDevice {
public:
    // One for every object without a device: it keeps no state.
    static NoDevice& Instance();

    bool SetupComm(uint32_t, uint32_t) override { return Fail(); }
    bool GetCommState(platform::comm::DCB*) override { return Fail(); }
    bool SetCommState(const platform::comm::DCB*) override { return Fail(); }
    bool GetCommTimeouts(platform::comm::COMMTIMEOUTS*) override { return Fail(); }
    bool SetCommTimeouts(const platform::comm::COMMTIMEOUTS*) override { return Fail(); }
    bool GetCommMask(uint32_t*) override { return Fail(); }
    bool SetCommMask(uint32_t) override { return Fail(); }
    bool WaitCommEvent(uint32_t* events, platform::comm::OVERLAPPED*) override;
    bool ClearCommError(uint32_t*, platform::comm::COMSTAT*) override { return Fail(); }
    bool GetCommModemStatus(uint32_t*) override { return Fail(); }
    bool EscapeCommFunction(uint32_t) override { return Fail(); }
    bool SetCommBreak() override { return Fail(); }
    bool ClearCommBreak() override { return Fail(); }
    bool PurgeComm(uint32_t) override { return Fail(); }
    bool TransmitCommChar(int8_t) override { return Fail(); }
    bool ReadFile(void*, uint32_t, uint32_t* read, platform::comm::OVERLAPPED*) override {
        if (read) *read = 0;
        return Fail();
    }
    bool WriteFile(const void*, uint32_t, uint32_t* written, platform::comm::OVERLAPPED*) override {
        if (written) *written = 0;
        return Fail();
    }
    bool GetOverlappedResult(platform::comm::OVERLAPPED*, uint32_t*, bool) override {
        return Fail();
    }
    bool CloseHandle() override { return Fail(); }
    bool IsDisconnected() const override { return false; }

private:
    static bool Fail();
};
