#include "platform/ui/DeviceChangeWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>

#include "platform/ui/MessageQueue.h"

namespace ui {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// During endless churn a message still goes out this often.
constexpr auto kMaxDelay = std::chrono::milliseconds(1000);

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory itself when it exists, else its nearest existing parent.
std::string WatchPointFor(std::string path) {
    while (!path.empty() && !IsDirectory(path)) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return {};
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (path == "/") return IsDirectory(path) ? path : std::string();
    }
    return path;
}

// Watch descriptors in use: inotify hands out one per inode, so a parent
// standing in for two missing folders is one entry.
void Rewatch(int fd, const std::vector<std::string>& dirs, std::map<int, std::string>* watched) {
    for (const std::string& dir : dirs) {
        // A folder made between looking and watching would go unseen: look
        // again once the watch is in place, until the two agree.
        std::string point = WatchPointFor(dir);
        for (int tries = 0; !point.empty() && tries < 8; ++tries) {
            const int wd = ::inotify_add_watch(fd, point.c_str(), kMask);
            if (wd >= 0) (*watched)[wd] = point;
            const std::string now = WatchPointFor(dir);
            if (now == point) break;
            point = now;
        }
    }
}

}  // namespace

DeviceChangeWatcher::~DeviceChangeWatcher() { Stop(); }

bool DeviceChangeWatcher::Start(HWND target, std::vector<std::string> dirs) {
    Stop();
    m_target = target;
    m_dirs = std::move(dirs);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0 || m_stop < 0) {
        Stop();
        return false;
    }
    std::map<int, std::string> watched;
    Rewatch(m_inotify, m_dirs, &watched);
    if (watched.empty()) {
        Stop();
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void DeviceChangeWatcher::Stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The eventfd is non-blocking and its counter far from full: the
        // write cannot fail in a way that leaves the worker asleep.
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    if (m_inotify >= 0) ::close(m_inotify);
    if (m_stop >= 0) ::close(m_stop);
    m_inotify = m_stop = -1;
}

bool DeviceChangeWatcher::Quiet() const {
    // inotify queues an event when the change is made, so a change the
    // worker has not read yet shows here even before it wakes.
    int unread = 0;
    return IsRunning() && m_idle.load() && ::ioctl(m_inotify, FIONREAD, &unread) == 0 &&
           unread == 0;
}

void DeviceChangeWatcher::Run() {
    using Clock = std::chrono::steady_clock;
    std::map<int, std::string> watched;
    Rewatch(m_inotify, m_dirs, &watched);
    bool pending = false;
    Clock::time_point firstChange{};
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                firstChange + kMaxDelay - Clock::now());
            timeout =
                static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(kQuietMs, left.count())));
        }
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        m_idle = !pending;
        const int ready = ::poll(fds, 2, timeout);
        m_idle = false;
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        bool changed = false;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            for (;;) {
                const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (e->mask & IN_IGNORED) watched.erase(e->wd);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
                changed = true;
            }
        } else if (ready > 0) {
            return;  // the descriptor failed: stop rather than spin
        }
        if (changed) {
            // A folder may have appeared (watch it now) or gone (watch its parent).
            Rewatch(m_inotify, m_dirs, &watched);
            if (!pending) firstChange = Clock::now();
            pending = true;
            if (Clock::now() - firstChange < kMaxDelay) continue;
        }
        if (pending && (!changed || Clock::now() - firstChange >= kMaxDelay)) {
            pending = false;
            ++m_posted;
            PostMessage(m_target, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        }
    }
}

}  // namespace ui
