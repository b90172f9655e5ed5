// The program's start on Windows, for both of its files.
//  - velkor-flash.exe is a window program (it opens the wizard's window, with
//    no console flashing up behind it); the runs that talk in text
//    (--console, --yes, --help, --version, --list-ports) use the console they
//    were started from, or make one of their own when there is none (a
//    shortcut, Explorer), which waits for a key before it closes so the last
//    lines stay readable. A console's shell does not wait for a window
//    program, though: its prompt comes back at once, amid the output, with
//    no exit status. Hence the other file:
//  - velkor-flash.com (VF_CONSOLE_PROGRAM) is the same program for the
//    console subsystem, which cmd finds first for "velkor-flash": the shell
//    waits for it, its output is in order, and %errorlevel% is its status.
//    Started with a console of its own (from Explorer), it lets a window run
//    go without one and keeps a text run's last lines up until a key.
//
// The arguments come in UTF-16 (wmain), and go on in UTF-8, the system's own
// text, so a file name with any characters reaches the file page intact.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/WinText.h"

// app/main.cpp: the program proper, on UTF-8 arguments.
int VelkorFlashMain(int argc, char** argv);

namespace {

bool TalksInText(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string name = args[i].substr(0, args[i].find('='));
        for (const char* option :
             {"--console", "--yes", "--help", "-h", "--version", "--list-ports", "--json"})
            if (name == option) return true;
    }
    return false;
}

#ifdef VF_CONSOLE_PROGRAM
// The console was made for this program alone (no shell shares it).
bool ConsoleIsOwn() {
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1;
}
#else
// A handle the program was given (a pipe, a file, a console).
bool Usable(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The C library's streams onto the console just attached or made, where
// nothing else was given to the program.
void BindStreamsToConsole(bool in, bool out, bool err) {
    FILE* f = nullptr;
    if (in) ::_wfreopen_s(&f, L"CONIN$", L"r", stdin);
    if (out) ::_wfreopen_s(&f, L"CONOUT$", L"w", stdout);
    if (err) ::_wfreopen_s(&f, L"CONOUT$", L"w", stderr);
    if (in)
        ::SetStdHandle(STD_INPUT_HANDLE, ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
    HANDLE conout = (out || err) ? ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr)
                                 : nullptr;
    if (out) ::SetStdHandle(STD_OUTPUT_HANDLE, conout);
    if (err) ::SetStdHandle(STD_ERROR_HANDLE, conout);
}

// Returns true when the console is the program's own (made here).
bool SetUpConsole(bool text) {
    const bool in = !Usable(STD_INPUT_HANDLE), out = !Usable(STD_OUTPUT_HANDLE),
               err = !Usable(STD_ERROR_HANDLE);
    if (!in && !out && !err) return false;  // redirected, or wine's terminal: keep them
    // Started from a console (cmd, PowerShell): its messages go there, a
    // usage error of a window run included.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        BindStreamsToConsole(in, out, err);
        return false;
    }
    if (!text || !::AllocConsole()) return false;
    ::SetConsoleTitleW(L"velkor-flash");
    BindStreamsToConsole(in, out, err);
    return true;
}
#endif

void WaitForKey() {
    std::fputs("\nPress any key to close this window.", stdout);
    std::fflush(stdout);
    HANDLE in =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return;
    ::FlushConsoleInputBuffer(in);
    ::SetConsoleMode(in, 0);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!::ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    ::CloseHandle(in);
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(platform::win::Narrow(wargv[i], std::wcslen(wargv[i])));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

#ifdef VF_CONSOLE_PROGRAM
    bool own = ConsoleIsOwn();
    if (own && !TalksInText(args)) {
        // The window needs no console standing behind it.
        ::FreeConsole();
        own = false;
    }
#else
    const bool own = SetUpConsole(TalksInText(args));
#endif
    if (own || ::GetConsoleWindow()) ::SetConsoleOutputCP(CP_UTF8);
    const int status = VelkorFlashMain(argc, argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    if (own) WaitForKey();
    return status;
}
