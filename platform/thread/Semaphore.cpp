/*
 * Keeps a count under a mutex and blocks waiters on a condition variable until it is above zero.
 * The free functions pass through to an object made by CreateSemaphore, which a process-wide list
 * owns; the handle is a plain pointer to it. g_semMutex guards that list, while each semaphore has
 * a mutex of its own.
 */
#include "platform/thread/Semaphore.h"

#include <chrono>
#include <memory>
#include <vector>

namespace platform {

uint32_t Semaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (timeoutMs == INFINITE) {
        m_cv.wait(lock, [this] { return m_count > 0; });
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_count > 0; })) {
        return WAIT_TIMEOUT;
    }
    --m_count;
    return WAIT_OBJECT_0;
}

bool Semaphore::Release(long count, long* previous) {
    std::lock_guard lock(m_mutex);
    // All or nothing: with m_count 1 and m_max 2, releasing 2 changes nothing and returns false.
    if (count <= 0 || m_count + count > m_max) return false;
    if (previous) *previous = m_count;
    m_count += count;
    m_cv.notify_all();
    return true;
}

namespace {
std::mutex g_semMutex;
// Held by pointer, so handles stay valid when the vector grows.
std::vector<std::unique_ptr<Semaphore>>& Semaphores() {
    static std::vector<std::unique_ptr<Semaphore>> all;
    return all;
}
}  // namespace

HANDLE CreateSemaphore(void* /*security*/, long initial, long maximum, const char* /*name*/) {
    if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
    std::lock_guard lock(g_semMutex);
    Semaphores().push_back(std::make_unique<Semaphore>(initial, maximum));
    return Semaphores().back().get();
}

uint32_t WaitForSingleObject(HANDLE h, uint32_t timeoutMs) {
    return h ? h->Wait(timeoutMs) : WAIT_FAILED;
}

bool ReleaseSemaphore(HANDLE h, long count, long* previous) {
    return h ? h->Release(count, previous) : false;
}

}  // namespace platform
