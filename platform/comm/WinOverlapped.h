// What the Windows serial code shares about overlapped transfers: a record
// with an event of its own, cancelling one safely, and the errors that mean
// the device itself is gone.
#pragma once

#include "platform/comm/CommTypes.h"

// After our own records: windows.h defines the names of CommTypes.h as
// macros of the same values.
// clang-format off
#include <windows.h>
// clang-format on

namespace platform::comm {

// Errors that mean the device itself is gone: a pulled USB adapter answers
// some of these depending on its driver; wine answers ERROR_NOT_READY and
// ERROR_BROKEN_PIPE once the other end of its pseudo-terminal is closed.
inline bool GoneError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_BAD_COMMAND:
        case ERROR_NOT_READY:
        case ERROR_GEN_FAILURE:
        case ERROR_BROKEN_PIPE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// One overlapped transfer's record with an event of its own.
struct Transfer {
    ::OVERLAPPED ov{};
    Transfer() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Transfer() {
        if (ov.hEvent) ::CloseHandle(ov.hEvent);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    bool Ok() const { return ov.hEvent != nullptr; }
};

// Ends a transfer still under way and waits until the driver has let go of
// its buffer and record. True when it has; a transfer that never lets go
// must keep its record (the caller leaks it rather than free memory the
// driver may still write).
inline bool CancelAndWait(HANDLE h, Transfer& t, DWORD waitMask) {
    // Setting the mask ends a WaitCommEvent under way (events 0) on every
    // driver; CancelIoEx ends any other transfer. Wine's serial wait heeds
    // only the first.
    if (waitMask != MAXDWORD) ::SetCommMask(h, waitMask);
    ::CancelIoEx(h, &t.ov);
    if (::WaitForSingleObject(t.ov.hEvent, 5000) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    ::GetOverlappedResult(h, &t.ov, &ignored, TRUE);
    return true;
}

}  // namespace platform::comm
