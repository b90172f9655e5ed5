#include "platform/thread/CWinThread.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

namespace {
std::atomic<ThreadExitHook> g_exitHook{nullptr};
std::mutex g_registryMutex;
// Never destroyed: the exit-time join reads it after static destructors
// may already have run.
std::vector<CWinThread*>& Registry() {
    static auto* records = new std::vector<CWinThread*>();
    return *records;
}
}  // namespace

CWinThread::~CWinThread() = default;

void CWinThread::PostQuit() {
    std::lock_guard lock(m_loopMutex);
    m_quit = true;
    m_loopCv.notify_all();
}

void CWinThread::Join() {
    std::call_once(m_joinOnce, [this] {
        if (m_thread.joinable()) m_thread.join();
    });
}

int CWinThread::RunMessageLoop() {
    if (!InitInstance()) return ExitInstance();
    {
        std::unique_lock lock(m_loopMutex);
        m_loopCv.wait(lock, [this] { return m_quit; });
    }
    return ExitInstance();
}

// At the end of a process that did not call JoinAllThreads (a test
// program), join the worker threads, which have been told to stop by then,
// so none is left behind unjoined. Threads with a message loop keep
// idling: ending them would run their ExitInstance during exit.
void JoinWorkersAtExit() {
    std::vector<CWinThread*> workers;
    {
        std::lock_guard lock(g_registryMutex);
        for (CWinThread* r : Registry())
            if (!r->m_hasLoop) workers.push_back(r);
    }
    for (CWinThread* r : workers) r->Join();
}

void StartRecord(CWinThread* record, AFX_THREADPROC proc, void* param) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&JoinWorkersAtExit); });
    record->m_hasLoop = proc == nullptr;
    // The thread publishes its own id first thing; no one else needs it
    // before then (IsCurrentThread is false for every other thread anyway).
    // The record joins the registry only once m_thread is set, so a join
    // from another thread never races with this assignment.
    record->m_thread = std::thread([record, proc, param] {
        record->m_id.store(std::this_thread::get_id());
        unsigned code = proc ? proc(param) : static_cast<unsigned>(record->RunMessageLoop());
        if (code == STILL_ACTIVE) code = 0;  // never let a finished thread look alive
        record->m_exitCode.store(code, std::memory_order_release);
        if (ThreadExitHook hook = g_exitHook.load()) hook();
    });
    std::lock_guard lock(g_registryMutex);
    Registry().push_back(record);
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int /*priority*/) {
    auto* record = new CWinThread();
    StartRecord(record, proc, param);
    return record;
}

void SetThreadExitHook(ThreadExitHook hook) { g_exitHook.store(hook); }

bool GetExitCodeThread(const CWinThread* record, uint32_t* exitCode) {
    if (!record || !exitCode) return false;
    *exitCode = record->ExitCode();
    return true;
}

void JoinAllThreads() {
    std::vector<CWinThread*> records;
    {
        std::lock_guard lock(g_registryMutex);
        records.swap(Registry());
    }
    for (CWinThread* r : records) r->PostQuit();
    for (CWinThread* r : records) r->Join();
    for (CWinThread* r : records) delete r;
}

}  // namespace platform
