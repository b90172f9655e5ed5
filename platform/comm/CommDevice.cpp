/*
 * Keeps one failure record per thread and opens serial devices by name. CreateFile checks the
 * requested mode, then asks the installed factory, or the system device when there is none. A null
 * result is explained by the calling thread's record.
 */
#include "platform/comm/CommDevice.h"

#include <mutex>

#include "platform/comm/SystemDevice.h"

namespace platform::comm {

namespace {

thread_local CommError t_lastError;

CommError::Kind KindOf(uint32_t code) {
    switch (code) {
        case ERROR_SUCCESS:
            return CommError::Kind::kNone;
        case ERROR_FILE_NOT_FOUND:
            return CommError::Kind::kAbsent;
        case ERROR_ACCESS_DENIED:
            return CommError::Kind::kPermissionDenied;
        case ERROR_SHARING_VIOLATION:
            return CommError::Kind::kBusy;
        default:
            return CommError::Kind::kOther;
    }
}

std::mutex g_factoryMutex;
DeviceFactory g_factory;

}  // namespace

uint32_t GetLastError() { return t_lastError.code; }

void SetLastError(uint32_t error) {
    // Clears the call, osCode and device of an earlier failure, which would otherwise be read as
    // belonging to this code.
    t_lastError = CommError{};
    t_lastError.kind = KindOf(error);
    t_lastError.code = error;
}

const CommError& GetLastCommError() { return t_lastError; }
void SetLastCommError(const CommError& error) { t_lastError = error; }

DeviceFactory SetDeviceFactory(DeviceFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    DeviceFactory previous = std::move(g_factory);
    g_factory = std::move(factory);
    return previous;
}

std::unique_ptr<CommDevice> CreateFile(const char* name, uint32_t access, uint32_t /*shareMode*/,
                                       uint32_t creation, uint32_t /*flags*/) {
    // Both access bits are required: GENERIC_READ alone masks to 0x80000000, not 0xC0000000, and
    // is refused.
    if (!name || creation != OPEN_EXISTING ||
        (access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DeviceFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        // Copied so the factory runs unlocked; one that calls SetDeviceFactory would otherwise
        // deadlock on this non-recursive mutex.
        factory = g_factory;
    }
    if (factory) {
        // A factory that refuses without saying why refuses as "no such port".
        SetLastError(ERROR_FILE_NOT_FOUND);
        return factory(name);
    }
    return OpenSystemDevice(name);
}

}  // namespace platform::comm
