#include "CPP_ALL/COMLINK/NoDevice.h"

#include <chrono>
#include <thread>

using namespace platform::comm;

NoDevice& NoDevice::Instance() {
    static NoDevice device;
    return device;
}

bool NoDevice::WaitCommEvent(uint32_t* events, OVERLAPPED*) {
    // A reader left looping on a closed port must not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (events) *events = 0;
    return Fail();
}

bool NoDevice::Fail() {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}
