// Counting semaphore with the platform's calling shape. The receive pipeline
// uses one as a lock (initial 1, maximum 2).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class Semaphore {
public:
    Semaphore(long initial, long maximum) : m_count(initial), m_max(maximum) {}
    uint32_t Wait(uint32_t timeoutMs);
    bool Release(long count, long* previous);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_count;
    long m_max;
};

using HANDLE = Semaphore*;

// Semaphores are never closed by the system; they live until the process ends
// (a registry frees them at exit).
HANDLE CreateSemaphore(void* security, long initial, long maximum, const char* name);
// Blocks without polling. A null handle fails (WAIT_FAILED) at once.
uint32_t WaitForSingleObject(HANDLE h, uint32_t timeoutMs);
bool ReleaseSemaphore(HANDLE h, long count, long* previous);

}  // namespace platform
