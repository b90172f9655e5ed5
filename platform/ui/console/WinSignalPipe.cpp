// SignalPipe on Windows: the console's control handler in place of signal
// handlers. Ctrl-C and Ctrl-Break are Cancel; closing the console window,
// logging off and shutting down are "the terminal went away". The handler
// runs on a thread the system starts; it sets a bit and an event, and the
// descriptor Fd() gives is that event's handle value, which ConsoleIo::Wait
// waits on (kernel handles fit in 32 bits). The way out after five untaken
// Ctrl-C over three seconds is kept.
#include <atomic>
#include <chrono>

#include "platform/ui/console/ConsoleIo.h"
#include "platform/ui/console/SignalPipe.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace ui::console {

namespace {

constexpr int kEmergencyCount = 5;
constexpr int64_t kEmergencyAfterMs = 3000;  // a pause of the wizard lasts a second at most
std::atomic<uint32_t> g_pending{0};
std::atomic<int> g_untakenCancels{0};
std::atomic<int64_t> g_firstUntakenMs{0};
std::atomic<HANDLE> g_event{nullptr};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Stuck() {
    const int64_t now = NowMs();
    if (g_untakenCancels.fetch_add(1) == 0) g_firstUntakenMs.store(now);
    return g_untakenCancels.load() >= kEmergencyCount &&
           now - g_firstUntakenMs.load() >= kEmergencyAfterMs;
}

void Note(uint32_t bit) {
    g_pending.fetch_or(bit);
    if (bit == SignalPipe::kCancel && Stuck()) {
        ConsoleIo::RestoreTerminal();
        static const char kMsg[] = "\r\nvelkor-flash: not responding to Cancel; stopped.\r\n";
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kMsg, sizeof kMsg - 1, &written, nullptr);
        ::ExitProcess(1);
    }
    if (HANDLE e = g_event.load()) ::SetEvent(e);
}

BOOL WINAPI OnControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            Note(SignalPipe::kCancel);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Note(SignalPipe::kGone);
            // The system ends the process when this returns: give the
            // wizard a moment to cancel and put the port back.
            ::Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

SignalPipe::~SignalPipe() { Uninstall(); }

bool SignalPipe::Install(int /*terminalFd: ConsoleIo keeps what to put back*/) {
    if (m_installed) return true;
    const HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!e) return false;
    g_pending.store(0);
    g_untakenCancels.store(0);
    g_event.store(e);
    m_read = static_cast<int>(::HandleToLong(e));
    ::SetConsoleCtrlHandler(&OnControl, TRUE);
    m_installed = true;
    return true;
}

void SignalPipe::Uninstall() {
    if (!m_installed) return;
    ::SetConsoleCtrlHandler(&OnControl, FALSE);
    const HANDLE e = g_event.exchange(nullptr);
    if (e) ::CloseHandle(e);
    m_read = -1;
    m_installed = false;
}

uint32_t SignalPipe::Take() {
    if (HANDLE e = g_event.load()) ::ResetEvent(e);
    const uint32_t bits = g_pending.exchange(0);
    if (bits & kCancel) g_untakenCancels.store(0);
    return bits;
}

}  // namespace ui::console
