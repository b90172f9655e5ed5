// ConsoleIo on Windows.
//
//  - Output: WriteFile on the descriptor's handle, bytes as they are (no
//    text-mode newline translation, so a log through a pipe is the same as
//    on POSIX). A console counts as a terminal only when it takes virtual
//    terminal sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10 and
//    later); an older console gets the plain lines a pipe gets. Output is
//    UTF-8 (the console's output code page is set to it).
//  - Input: a thread of its own reads the handle, since a wait cannot
//    include an anonymous pipe. From a console it reads whole lines with
//    ReadConsoleW, so the console's own line editing and history (arrows,
//    F7, Esc) work, and hands them on in UTF-8; Ctrl-Z then Enter is the end
//    of input there, as Ctrl-D is on a POSIX terminal. Ctrl-C reaches
//    SignalPipe through the console's control handler. The thread blocks in
//    its read for the life of the process; what it shares is never freed.
//  - Wait: WaitForMultipleObjects on the waker's event, the input thread's
//    "something to read" event and the signal source's event.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/console/ConsoleIo.h"

// clang-format off
#include <windows.h>
#include <io.h>
// clang-format on

namespace ui::console {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

std::string Utf8(const wchar_t* text, size_t n) {
    if (n == 0) return {};
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr,
                              nullptr);
    return out;
}

struct InputPump {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false;
    HANDLE ready = nullptr;  // manual reset: set while there is something to take
    std::mutex mutex;
    std::string buffer;
    int endsWaiting = 0;  // ends of input not taken yet (Ctrl-Z lines)
    bool closed = false;  // the pipe or file has ended for good

    void Add(std::string bytes, bool end, bool gone) {
        std::lock_guard lock(mutex);
        buffer += bytes;
        if (end) ++endsWaiting;
        if (gone) closed = true;
        if (!buffer.empty() || endsWaiting || closed) ::SetEvent(ready);
    }

    void Run() {
        for (;;) {
            if (console) {
                wchar_t line[1024];
                DWORD got = 0;
                if (!::ReadConsoleW(handle, line, 1024, &got, nullptr)) {
                    if (::GetLastError() == ERROR_OPERATION_ABORTED) continue;  // Ctrl-C
                    Add({}, false, true);
                    return;
                }
                if (got == 0) continue;
                std::string text = Utf8(line, got);
                if (text.rfind("\x1a", 0) == 0) {
                    Add({}, true, false);
                    continue;
                }
                Add(std::move(text), false, false);
            } else {
                char bytes[4096];
                DWORD got = 0;
                if (!::ReadFile(handle, bytes, sizeof bytes, &got, nullptr) || got == 0) {
                    Add({}, false, true);
                    return;
                }
                Add(std::string(bytes, got), false, false);
            }
        }
    }
};

std::mutex g_pumpMutex;
InputPump* g_pump = nullptr;  // of descriptor g_pumpFd; never freed (see above)
int g_pumpFd = -1;

InputPump* PumpFor(int fd) {
    std::lock_guard lock(g_pumpMutex);
    if (g_pump) return g_pumpFd == fd ? g_pump : nullptr;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
    auto pump = std::make_unique<InputPump>();
    pump->handle = h;
    DWORD mode = 0;
    pump->console = ::GetConsoleMode(h, &mode) != 0;
    pump->ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pump->ready) return nullptr;
    try {
        std::thread([p = pump.get()] { p->Run(); }).detach();
    } catch (...) {
        return nullptr;
    }
    g_pump = pump.release();
    g_pumpFd = fd;
    return g_pump;
}

struct SavedModes {
    bool have = false;
    HANDLE in = nullptr;
    DWORD inMode = 0;
    HANDLE out = nullptr;
    DWORD outMode = 0;
    UINT outCodePage = 0;
};
SavedModes g_saved;

}  // namespace

ConsoleIo::Waker::Waker()
    : m_native(reinterpret_cast<intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

ConsoleIo::Waker::~Waker() {
    if (m_native) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

void ConsoleIo::Waker::Set() { ::SetEvent(reinterpret_cast<HANDLE>(m_native)); }

bool ConsoleIo::IsTerminal(int fd) {
    const HANDLE h = HandleOf(fd);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(h, &info)) return true;  // the console's input
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    if (!::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    ::SetConsoleOutputCP(CP_UTF8);
    return true;
}

int ConsoleIo::Columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(HandleOf(fd), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

int ConsoleIo::Wait(Waker& waker, int inFd, int signalFd, int64_t timeoutMs) {
    HANDLE objects[3];
    DWORD n = 0;
    objects[n++] = reinterpret_cast<HANDLE>(waker.Native());
    InputPump* pump = inFd >= 0 ? PumpFor(inFd) : nullptr;
    if (pump) objects[n++] = pump->ready;
    // SignalPipe's descriptor on Windows is the value of its event handle.
    const HANDLE signal = signalFd >= 0 ? ::LongToHandle(signalFd) : nullptr;
    if (signal) objects[n++] = signal;
    const DWORD timeout = timeoutMs < 0               ? INFINITE
                          : timeoutMs >= 0x7FFFFFFFLL ? 0x7FFFFFFF
                                                      : static_cast<DWORD>(timeoutMs);
    const DWORD r = ::WaitForMultipleObjects(n, objects, FALSE, timeout);
    if (r == WAIT_TIMEOUT) return 0;
    if (r >= WAIT_OBJECT_0 + n) return -2;
    int ready = r == WAIT_OBJECT_0 ? kWoken : 0;
    if (pump && ::WaitForSingleObject(pump->ready, 0) == WAIT_OBJECT_0) ready |= kInput;
    if (signal && ::WaitForSingleObject(signal, 0) == WAIT_OBJECT_0) ready |= kSignal;
    return ready;
}

ConsoleIo::InputState ConsoleIo::PollInput(int fd) {
    InputState s;
    InputPump* pump = PumpFor(fd);
    if (!pump) {
        s.ready = true;  // a Read then reports the failure
        s.hungUp = true;
        return s;
    }
    std::lock_guard lock(pump->mutex);
    s.ready = !pump->buffer.empty() || pump->endsWaiting > 0 || pump->closed;
    s.hungUp = pump->buffer.empty() && pump->endsWaiting == 0 && pump->closed;
    return s;
}

long ConsoleIo::Read(int fd, void* buffer, size_t size) {
    InputPump* pump = PumpFor(fd);
    if (!pump) return -2;
    std::lock_guard lock(pump->mutex);
    long result = -1;
    if (!pump->buffer.empty()) {
        const size_t n = size < pump->buffer.size() ? size : pump->buffer.size();
        pump->buffer.copy(static_cast<char*>(buffer), n);
        pump->buffer.erase(0, n);
        result = static_cast<long>(n);
    } else if (pump->endsWaiting > 0) {
        --pump->endsWaiting;
        result = 0;
    } else if (pump->closed) {
        result = 0;
    }
    if (pump->buffer.empty() && pump->endsWaiting == 0 && !pump->closed) ::ResetEvent(pump->ready);
    return result;
}

long ConsoleIo::Write(int fd, const void* data, size_t size) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return -2;
    DWORD written = 0;
    const DWORD n = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
    if (!::WriteFile(h, data, n, &written, nullptr)) return -2;
    return written > 0 ? static_cast<long>(written) : -2;
}

// Writes to a console or a pipe block until taken; nothing to wait for.
void ConsoleIo::WaitWritable(int /*fd*/, int /*timeoutMs*/) {}

bool ConsoleIo::SaveTerminal(int fd) {
    const HANDLE in = HandleOf(fd);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return false;
    g_saved.in = in;
    g_saved.inMode = mode;
    g_saved.out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!::GetConsoleMode(g_saved.out, &g_saved.outMode)) g_saved.out = nullptr;
    g_saved.outCodePage = ::GetConsoleOutputCP();
    g_saved.have = true;
    return true;
}

void ConsoleIo::RestoreTerminal() {
    if (!g_saved.have) return;
    ::SetConsoleMode(g_saved.in, g_saved.inMode);
    if (g_saved.out) ::SetConsoleMode(g_saved.out, g_saved.outMode);
    if (g_saved.outCodePage) ::SetConsoleOutputCP(g_saved.outCodePage);
}

}  // namespace ui::console
