// DeviceChangeWatcher on Windows: the serial device map in the registry is
// what changes when a port comes or goes (a driver adds or removes its
// value under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), so the worker blocks in
// RegNotifyChangeKeyValue on the device map and a stop event. The folders
// the caller names are POSIX places and mean nothing here.
//
// The two descriptors of the header hold the registry key and the stop
// event: kernel handles fit in 32 bits (HandleToLong / LongToHandle).
#include <chrono>
#include <thread>

#include "platform/ui/DeviceChangeWatcher.h"
#include "platform/ui/MessageQueue.h"

namespace ui {
namespace {

// Before windows.h: there PostMessage is a macro for the system's call.
void NotifyChanged(HWND target) { PostMessage(target, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }

}  // namespace
}  // namespace ui

// clang-format off
#include <windows.h>
// clang-format on

namespace ui {

DeviceChangeWatcher::~DeviceChangeWatcher() { Stop(); }

bool DeviceChangeWatcher::Start(HWND target, std::vector<std::string> dirs) {
    Stop();
    m_target = target;
    m_dirs = std::move(dirs);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP", 0, KEY_NOTIFY | KEY_READ,
                        &key) != ERROR_SUCCESS)
        return false;
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop) {
        ::RegCloseKey(key);
        return false;
    }
    m_inotify = ::HandleToLong(key);
    m_stop = ::HandleToLong(stop);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        ::RegCloseKey(key);
        ::CloseHandle(stop);
        m_inotify = m_stop = -1;
        return false;
    }
    return true;
}

void DeviceChangeWatcher::Stop() {
    if (m_thread.joinable()) {
        ::SetEvent(::LongToHandle(m_stop));
        m_thread.join();
    }
    if (m_inotify != -1) ::RegCloseKey(static_cast<HKEY>(::LongToHandle(m_inotify)));
    if (m_stop != -1) ::CloseHandle(::LongToHandle(m_stop));
    m_inotify = m_stop = -1;
}

void DeviceChangeWatcher::Run() {
    const HKEY key = static_cast<HKEY>(::LongToHandle(m_inotify));
    const HANDLE stop = ::LongToHandle(m_stop);
    const HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!changed) return;
    constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    auto arm = [&] { return ::RegNotifyChangeKeyValue(key, TRUE, kFilter, changed, TRUE) == 0; };
    const HANDLE both[2] = {stop, changed};
    if (arm()) {
        for (;;) {
            if (::WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
            // A port arriving changes several values in a row: wait until
            // the map has been quiet for a moment, then say so once.
            bool stopped = false;
            for (;;) {
                if (!arm()) break;
                const DWORD r = ::WaitForMultipleObjects(2, both, FALSE, kQuietMs);
                if (r == WAIT_OBJECT_0) stopped = true;
                if (r != WAIT_OBJECT_0 + 1) break;
            }
            if (stopped) break;
            ++m_posted;
            NotifyChanged(m_target);
        }
    }
    ::CloseHandle(changed);
}

}  // namespace ui
