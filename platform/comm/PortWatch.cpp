/*
 * Reports processes that open a device node after Start, from a thread of its own. inotify says
 * that an open happened but not who did it, so Look searches the process table for holders not yet
 * known; where inotify cannot be used, Run searches at a fixed interval instead. Finds go into
 * m_news, which TakeNews empties, and m_seen, which lasts until the next Start, both under
 * m_mutex. Stop wakes the thread through m_wakeFd and joins it.
 */
#include "platform/comm/PortWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/comm/ProcessTable.h"
#include "platform/comm/WakeFd.h"

namespace platform::comm {

namespace {

// After an open is reported: look at once, then again after these many ms
// (the opener's fd may not be in its table yet).
constexpr int kLookAgainMs[] = {20, 200};
// Without inotify: how often to look.
constexpr int kPollMs = 1000;

}  // namespace

PortWatch::~PortWatch() { Stop(); }

bool PortWatch::Start(const std::string& devicePath, std::function<void()> notify,
                      const PortEnvironment& env) {
    // A running watch is ended first, even if this start then fails; assigning to a std::thread
    // that is still joinable would end the program.
    Stop();
    if (::access(devicePath.c_str(), F_OK) != 0) return false;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) return false;
    // The node itself, not a link to it. A made-up tree's nodes all stand
    // in for /dev/null, which everyone opens: looking once a second is
    // enough there.
    std::string node;
    if (char* real = ::realpath(devicePath.c_str(), nullptr)) {
        node = real;
        std::free(real);
    }
    if (!node.empty() && node != "/dev/null")
        m_notifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_notifyFd >= 0 && ::inotify_add_watch(m_notifyFd, node.c_str(), IN_OPEN) < 0) {
        ::close(m_notifyFd);
        // Losing the watch does not fail the start: at -1, Run falls back to looking every
        // kPollMs.
        m_notifyFd = -1;
    }
    {
        std::lock_guard lock(m_mutex);
        // Processes that hold the device now are the baseline and are not reported as news.
        m_known = ProcessTable(env.procDir).OpenersOf(devicePath);
        m_news.clear();
        m_seen.clear();
    }
    // Set before the thread exists, because Look reads m_notify without the lock.
    m_notify = std::move(notify);
    m_thread = std::thread(&PortWatch::Run, this, devicePath, env.procDir);
    return true;
}

void PortWatch::Stop() {
    if (m_thread.joinable()) {
        SignalWakeFd(m_wakeFd);
        m_thread.join();
    }
    // Closed only after the join, since the thread polls both; -1 lets a second Stop skip them.
    for (int* fd : {&m_wakeFd, &m_notifyFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::vector<PortWatch::Opener> PortWatch::TakeNews() {
    std::lock_guard lock(m_mutex);
    std::vector<Opener> news;
    news.swap(m_news);
    return news;
}

std::vector<PortWatch::Opener> PortWatch::Seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void PortWatch::Look(const std::string& devicePath, const std::string& procDir, bool lastTry,
                     bool* found) {
    const ProcessTable processes(procDir);
    std::vector<Opener> fresh;
    {
        std::lock_guard lock(m_mutex);
        for (const int pid : processes.OpenersOf(devicePath)) {
            if (std::find(m_known.begin(), m_known.end(), pid) != m_known.end()) continue;
            m_known.push_back(pid);
            fresh.push_back(Opener{pid, processes.CommandName(pid)});
        }
        // An open was reported, yet no look found a new holder, for instance because it had
        // already closed the device. An Opener with its default values stands for it.
        if (fresh.empty() && lastTry) fresh.push_back(Opener{});
        for (const Opener& o : fresh) {
            m_news.push_back(o);
            m_seen.push_back(o);
        }
    }
    if (!fresh.empty()) {
        *found = true;
        // Called without m_mutex, so the callback may call TakeNews or Seen. It runs on the watch
        // thread and must not call Stop or Start, which would make the thread join itself.
        if (m_notify) m_notify();
    }
}

void PortWatch::Run(std::string devicePath, std::string procDir) {
    using Clock = std::chrono::steady_clock;
    // Looks still to take for the last open reported, as due times.
    std::vector<Clock::time_point> due;
    for (;;) {
        int timeout = m_notifyFd >= 0 ? -1 : kPollMs;
        if (!due.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due.front() - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_notifyFd, POLLIN, 0}};
        const int ready = ::poll(fds, m_notifyFd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        bool found = false;
        if (m_notifyFd >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buffer[4096];
            bool opened = false;
            ssize_t n = 0;
            while ((n = ::read(m_notifyFd, buffer, sizeof buffer)) > 0) opened = true;
            if (opened) {
                Look(devicePath, procDir, false, &found);
                // Later looks count from the newest open: opens at 0 and 15 ms leave looks due at
                // about 35 and 215 ms.
                due.clear();
                if (!found)
                    for (const int ms : kLookAgainMs)
                        due.push_back(Clock::now() + std::chrono::milliseconds(ms));
            }
            continue;
        }
        if (m_notifyFd < 0 && due.empty()) {
            Look(devicePath, procDir, false, &found);
            continue;
        }
        // The time is checked again because poll can return early, on a signal or because the wait
        // was cut to whole milliseconds.
        if (!due.empty() && Clock::now() >= due.front()) {
            due.erase(due.begin());
            // The entry is already removed, so due is empty only at the second look, which makes
            // that one the last try.
            Look(devicePath, procDir, due.empty(), &found);
            if (found) due.clear();
        }
    }
}

}  // namespace platform::comm
