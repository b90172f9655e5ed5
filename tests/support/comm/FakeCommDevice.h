// FakeCommDevice: the CommDevice a FakeCommPorts hands out for a FakeCommLine.
// Every call is recorded on the line and answers as the line is scripted.
#pragma once

#include <memory>

#include "platform/comm/CommDevice.h"
#include "tests/support/comm/FakeCommLine.h"

namespace fakecomm {

// Holds no line state of its own beyond whether it was closed. Settings, queues and scripted
// failures live in the FakeCommLine, so they outlast the device, and several devices on one line
// would share them.
class FakeCommDevice final : public platform::comm::CommDevice {
public:
    // The line must not be null: the constructor locks its mutex at once.
    explicit FakeCommDevice(std::shared_ptr<FakeCommLine> line);
    ~FakeCommDevice() override;

    bool SetupComm(uint32_t inQueue, uint32_t outQueue) override;
    bool GetCommState(platform::comm::DCB* dcb) override;
    bool SetCommState(const platform::comm::DCB* dcb) override;
    bool GetCommTimeouts(platform::comm::COMMTIMEOUTS* timeouts) override;
    bool SetCommTimeouts(const platform::comm::COMMTIMEOUTS* timeouts) override;
    bool GetCommMask(uint32_t* mask) override;
    bool SetCommMask(uint32_t mask) override;
    // Blocks the calling thread even when an overlapped is passed, so another thread has to end
    // the wait through the line.
    bool WaitCommEvent(uint32_t* events, platform::comm::OVERLAPPED* overlapped) override;
    bool ClearCommError(uint32_t* errors, platform::comm::COMSTAT* stat) override;
    bool GetCommModemStatus(uint32_t* status) override;
    bool EscapeCommFunction(uint32_t function) override;
    bool SetCommBreak() override;
    bool ClearCommBreak() override;
    bool PurgeComm(uint32_t flags) override;
    bool TransmitCommChar(int8_t c) override;
    bool ReadFile(void* buffer, uint32_t toRead, uint32_t* read,
                  platform::comm::OVERLAPPED* overlapped) override;
    bool WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                   platform::comm::OVERLAPPED* overlapped) override;
    bool GetOverlappedResult(platform::comm::OVERLAPPED* overlapped, uint32_t* transferred,
                             bool wait) override;
    bool CloseHandle() override;
    bool IsDisconnected() const override;

private:
    // Shared ownership keeps the line valid for the destructor, which still updates the open
    // count.
    std::shared_ptr<FakeCommLine> m_line;
    // Set by the first CloseHandle, so that the destructor does not lower the open count twice.
    bool m_closed = false;
};

}  // namespace fakecomm
