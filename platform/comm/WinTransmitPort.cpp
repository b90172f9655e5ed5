#include "platform/comm/WinTransmitPort.h"

#include "platform/comm/WinOverlapped.h"

namespace platform::comm {

namespace {
HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }
}  // namespace

WinTransmitPort::WinTransmitPort(void* handle, void* wakeEvent, std::function<bool()> stillThere)
    : m_handle(handle),
      m_wakeEvent(wakeEvent),
      m_stillThere(std::move(stillThere)),
      m_transfer(std::make_unique<Transfer>()) {}

WinTransmitPort::~WinTransmitPort() = default;

TransmitPort::Result WinTransmitPort::SendNow(const uint8_t* /*bytes*/, size_t /*count*/) {
    Result result;
    result.kind = Result::Kind::kAgain;
    return result;
}

TransmitPort::Result WinTransmitPort::Send(const uint8_t* bytes, size_t count) {
    Result result;
    Transfer& t = *m_transfer;
    if (!t.Ok()) {
        // Without an event no write can be waited for: nothing will ever go.
        result.kind = Result::Kind::kGone;
        result.error = ERROR_NOT_ENOUGH_MEMORY;
        return result;
    }
    const HANDLE h = H(m_handle);
    ::ResetEvent(t.ov.hEvent);
    DWORD moved = 0;
    bool done = ::WriteFile(h, bytes, static_cast<DWORD>(count), nullptr, &t.ov) != 0;
    DWORD error = done ? 0 : ::GetLastError();
    if (done || error == ERROR_IO_PENDING) {
        const HANDLE both[2] = {t.ov.hEvent, H(m_wakeEvent)};
        if (!done && ::WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // Told to stop (or purged): what is not written is dropped.
            ::CancelIoEx(h, &t.ov);
        }
        done = ::GetOverlappedResult(h, &t.ov, &moved, TRUE) != 0;
        error = done ? 0 : ::GetLastError();
    }
    result.taken = moved;
    if (done || error == ERROR_OPERATION_ABORTED) return result;
    // The device failed under the write: gone, or a failure that may pass.
    result.kind = !m_stillThere() || GoneError(error) ? Result::Kind::kGone : Result::Kind::kAgain;
    result.error = static_cast<int>(error);
    return result;
}

bool WinTransmitPort::WaitForRoom() {
    ::WaitForSingleObject(H(m_wakeEvent), 50);
    return true;
}

void WinTransmitPort::Wake() { ::SetEvent(H(m_wakeEvent)); }

}  // namespace platform::comm
