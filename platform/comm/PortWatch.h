// Who else opens the port while a flash runs.
//
// Principles of operation:
//  - One worker per watch, blocked in poll() on an inotify descriptor that
//    reports every open of the device node (IN_OPEN) and an eventfd (Stop).
//    So waiting costs nothing; only an open makes it look into the process
//    table. Without inotify it looks once a second instead.
//  - The kernel reports the open before the opener's fd is in its table, so
//    a look that finds no one is repeated a little later; an opener that
//    has closed the port again by then is reported without a name.
//  - Processes that had the port open when the watch started are not news
//    (the simulated device keeps its own end open); every other process is
//    reported once, the first time it is seen. This process never is.
//  - The notify function runs on the worker; it should only post a message.
//    TakeNews() then hands over what was seen, from any thread.
//  - Stop() (and the destructor) wakes the worker and joins it: nothing is
//    called once it returns.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm/PortNames.h"

namespace platform::comm {

class PortWatch {
public:
    struct Opener {
        int pid = 0;       // 0: it was gone before it could be named
        std::string name;  // its command name
    };

    PortWatch() = default;
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // Watches devicePath until Stop(). False when there is nothing to watch
    // (no such device) or no worker could be started.
    bool Start(const std::string& devicePath, std::function<void()> notify,
               const PortEnvironment& env = PortEnvironment::Default());
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // What was seen since the last call.
    std::vector<Opener> TakeNews();
    // Everyone seen since Start().
    std::vector<Opener> Seen() const;

private:
    void Run(std::string devicePath, std::string procDir);
    void Look(const std::string& devicePath, const std::string& procDir, bool lastTry, bool* found);

    std::thread m_thread;
#ifndef _WIN32
    int m_wakeFd = -1;
    int m_notifyFd = -1;
#endif
    std::function<void()> m_notify;
    mutable std::mutex m_mutex;
    std::vector<int> m_known;  // pids already seen or there at the start
    std::vector<Opener> m_news;
    std::vector<Opener> m_seen;
};

}  // namespace platform::comm
