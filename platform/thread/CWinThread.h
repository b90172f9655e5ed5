// Thread records, after the platform's: a worker started with AfxBeginThread,
// or a thread with its own message loop (derive from CWinThread and override
// InitInstance / ExitInstance).
//
// Principles of operation:
//  - Every record lives in a process-wide registry until JoinAllThreads()
//    (called once at the end of the process), so a record read by another
//    thread after its worker has ended is still valid, as the cancel teardown
//    needs. Records are never freed before that.
//  - GetExitCodeThread reads STILL_ACTIVE (259) until the thread function has
//    returned; then its exit code.
//  - A thread with a message loop idles blocked (no polling) until
//    PostQuit() is called on it; then ExitInstance runs on that thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

constexpr uint32_t STILL_ACTIVE = 259;
constexpr int THREAD_PRIORITY_NORMAL = 0;

using AFX_THREADPROC = unsigned (*)(void* param);

class CWinThread {
public:
    CWinThread() = default;
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // For threads with a message loop: return true to enter the loop.
    virtual bool InitInstance() { return false; }
    // Runs on the thread when its loop ends; the result is the exit code.
    virtual int ExitInstance() { return 0; }

    // Ends the message loop of a thread that has one (thread-safe).
    void PostQuit();
    bool IsStillActive() const {
        return m_exitCode.load(std::memory_order_acquire) == STILL_ACTIVE;
    }
    uint32_t ExitCode() const { return m_exitCode.load(std::memory_order_acquire); }
    // Waits for the thread to end (not from the thread itself).
    void Join();
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_id.load(); }

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, void*, int);
    friend void StartRecord(CWinThread*, AFX_THREADPROC, void*);
    friend void JoinWorkersAtExit();

    int RunMessageLoop();

    std::thread m_thread;
    std::atomic<std::thread::id> m_id{};
    std::atomic<uint32_t> m_exitCode{STILL_ACTIVE};
    bool m_hasLoop = false;
    std::mutex m_loopMutex;
    std::condition_variable m_loopCv;
    bool m_quit = false;
    std::once_flag m_joinOnce;
};

// Registers the record and starts it: with proc, a worker running proc(param);
// without, a message-loop thread (InitInstance, idle loop, ExitInstance).
void StartRecord(CWinThread* record, AFX_THREADPROC proc, void* param);

// A worker thread. The record is owned by the registry.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int priority = THREAD_PRIORITY_NORMAL);

// A thread with its own message loop, from its class.
template <class T>
T* AfxBeginThread(int /*priority*/) {
    T* record = new T();
    StartRecord(record, nullptr, nullptr);
    return record;
}

bool GetExitCodeThread(const CWinThread* record, uint32_t* exitCode);

// Called on a thread right after its exit code is stored, so that a waiter
// polling exit codes (the cancel teardown) can block until something ends.
using ThreadExitHook = void (*)();
void SetThreadExitHook(ThreadExitHook hook);

// Ends every message-loop thread (PostQuit) and joins every thread ever
// started, then frees the records. For the very end of the process, after
// the workers have been told to stop and woken.
void JoinAllThreads();

}  // namespace platform
