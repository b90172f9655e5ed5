// Tells a window when devices come and go, as the platform does with
// WM_DEVICECHANGE (wParam DBT_DEVNODES_CHANGED): a page that lists devices
// re-reads them when told, and does no work at all while nothing changes.
//
// Principles of operation:
//  - One worker thread per watcher, blocked in poll() on an inotify
//    descriptor and an eventfd (Stop). It watches the given directories for
//    entries made, removed, renamed or changed in their permissions: /dev
//    for device nodes (the kernel makes them there as adapters arrive),
//    /dev/serial/by-id, and the user's folder of comN links.
//  - A directory that does not exist yet is watched from its nearest
//    existing parent; once it appears it is watched itself. A directory
//    that goes away is watched from its parent again.
//  - Changes come in bursts (a node, then its by-id link, then udev's
//    permission change): the worker waits until the directories have been
//    quiet for kQuietMs and then posts one message.
//  - Stop() (and the destructor) wakes the worker and joins it, so nothing
//    is posted once it returns. Posting to a window that has gone does no
//    harm: its handle names nothing.
//  - Without inotify (or with nothing to watch) Start() fails and the caller
//    keeps what it showed; nothing spins.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Win.h"

namespace ui {

class DeviceChangeWatcher {
public:
    static constexpr int kQuietMs = 150;

    DeviceChangeWatcher() = default;
    ~DeviceChangeWatcher();
    DeviceChangeWatcher(const DeviceChangeWatcher&) = delete;
    DeviceChangeWatcher& operator=(const DeviceChangeWatcher&) = delete;

    // Starts watching `dirs` for `target` (a running watcher is stopped
    // first). False when nothing could be watched.
    bool Start(HWND target, std::vector<std::string> dirs);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // How many WM_DEVICECHANGE messages it posted (for tests).
    int Posted() const { return m_posted.load(); }
    // For tests: the worker waits for nothing but the next change (no
    // change waits to be posted, and none is unread), so it posts nothing
    // more until something changes again.
    bool Quiet() const;

private:
    void Run();

    HWND m_target = nullptr;
    std::vector<std::string> m_dirs;
    int m_inotify = -1;
    int m_stop = -1;
    std::thread m_thread;
    std::atomic<int> m_posted{0};
    std::atomic<bool> m_idle{false};  // blocked with no change pending
};

}  // namespace ui
