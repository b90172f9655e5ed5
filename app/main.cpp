// velkor-flash: puts new firmware into a VELKOR TNC over a serial port.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "app/CWizardApp.h"
#include "app/FlashOutcome.h"
#include "app/Globals.h"
#include "app/RunOptions.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortNames.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"

#ifdef VF_HAVE_QT
#include "platform/ui/qt/QtApplication.h"
#endif
#ifdef VF_HAVE_CONSOLE
#include "platform/ui/console/ConsoleApplication.h"
#endif
#ifdef VF_HAVE_WIN32
#include "platform/ui/win32/Win32Application.h"
#endif

CWizardApp theApp;

namespace {

void PrintUsage(FILE* out) {
    std::fprintf(
        out,
        "Usage: velkor-flash [--console] [--port N|PATH] [--speed 19200|38400] [--file PATH]\n"
        "                    [--yes] [--log FILE]\n"
        "       velkor-flash --list-ports [--json]\n"
        "       velkor-flash --help | --version\n"
        "Replaces the firmware of a VELKOR packet-radio modem on a serial port.\n"
        "\n"
        "  --console        run the wizard in this terminal instead of a window\n"
        "  --port N|PATH    the port page starts at COM N, or at the device PATH\n"
        "  --speed RATE     the port page starts at 19200 or 38400 baud\n"
        "  --file PATH      the firmware file page starts with PATH\n"
        "  --yes            in the terminal, without keys: Next as soon as a page allows\n"
        "                   it, Finish at the end, message boxes answered with their\n"
        "                   default; Ctrl-C still cancels (implies --console)\n"
        "  --log FILE       at the end, whatever the outcome, write the session log\n"
        "                   (as the output box's \"Save log...\") to FILE\n"
        "  --list-ports     print the serial ports (COM number, device, description,\n"
        "                   /dev/serial/by-id name, why it cannot be opened) and exit\n"
        "  --json           with --list-ports: the same as a JSON array\n"
        "  --help           show this text and exit\n"
        "  --version        show the version and exit\n"
        "\n"
#ifdef _WIN32
        "Ports: N, COMn and \\\\.\\COMn name the Windows serial port COMn (Device\n"
        "Manager lists them under \"Ports (COM & LPT)\").\n"
#else
        "Ports: COMn is the link comN in $VELKOR_FLASH_PORTS (default\n"
        "~/.config/velkor-flash/ports) when there is one, else the n-th serial\n"
        "device of this computer, USB adapters first.\n"
#endif
        "\n"
        "Exit status:\n"
        "  0  the VELKOR confirmed the flash (\"VELKOR bios successfully flashed\")\n"
        "  1  the wizard ended without a flash outcome (a port that cannot be\n"
        "     opened with --yes, a start-up failure)\n"
        "  2  usage error\n"
        "  3  every byte was sent but the VELKOR did not confirm (silent end)\n"
        "  4  the VELKOR answered ERROR\n"
        "  5  no contact: the VELKOR did not answer the switch-on request\n"
        "  6  communication failure: port lost, write refused, file read failure\n"
        "  7  stopped or cancelled by the user (Cancel, Ctrl-C, end of input)\n"
        "  8  the firmware file was rejected before anything was sent\n");
}

int UsageError(const std::string& text) {
    std::fprintf(stderr, "velkor-flash: %s\n", text.c_str());
    std::fprintf(stderr, "Try 'velkor-flash --help'.\n");
    return exit_status::kUsage;
}

// "\\.\COM12", the device name Windows programs take, is COM12.
std::string WithoutDevicePrefix(const std::string& port) {
    if (port.size() > 4 && port.compare(0, 4, "\\\\.\\") == 0) return port.substr(4);
    return port;
}

// "7", "COM7" and "/dev/ttyUSB0" name a port; anything else does not.
bool ValidPort(const std::string& port) {
    if (port.empty()) return false;
    if (port[0] == '/') return true;
    std::string digits = port;
    if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0))
        digits = digits.substr(3);
    if (digits.empty() || digits.size() > 3) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const int n = std::atoi(digits.c_str());
    return n >= 1 && n <= 255;
}

// ---- --list-ports -----------------------------------------------------------

struct PortRow {
    platform::comm::PortInfo info;
    platform::comm::OpenFailure why;
};

std::string Reason(const platform::comm::OpenFailure& why) {
    using Kind = platform::comm::OpenFailure::Kind;
    switch (why.kind) {
        case Kind::None:
            return {};
        case Kind::Busy:
            if (!why.holderPid) return "in use by another program";
            return "in use by " +
                   (why.holderName.empty() ? std::string("a process") : why.holderName) +
                   " (process " + std::to_string(why.holderPid) + ")";
        case Kind::PermissionDenied:
            return "permission denied" +
                   (why.group.empty() ? std::string() : " (group " + why.group + ")");
        case Kind::Absent:
            return "absent";
        case Kind::NotSerial:
            return "not a serial device";
        case Kind::Other:
            break;
    }
    return why.text;
}

std::vector<PortRow> PortRows() {
    std::vector<PortRow> rows;
    for (platform::comm::PortInfo& info : platform::comm::ListPorts()) {
        PortRow row;
        row.why = platform::comm::ExplainOpenFailure(info.number);
        row.info = std::move(info);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int ListPortsCommand(bool json) {
    const std::vector<PortRow> rows = PortRows();
    if (json) {
        std::string out = "[";
        for (size_t i = 0; i < rows.size(); ++i) {
            const platform::comm::PortInfo& p = rows[i].info;
            const std::string reason = Reason(rows[i].why);
            out += i ? ",\n " : "\n ";
            out += "{\"com\": " + std::to_string(p.number) +
                   ", \"name\": " + JsonString("COM" + std::to_string(p.number)) +
                   ", \"device\": " + JsonString(p.path) + ", \"link\": " + JsonString(p.link) +
                   ", \"description\": " + JsonString(p.description) +
                   ", \"by_id\": " + JsonString(p.byId) +
                   ", \"usb_vendor\": " + JsonString(p.vendorId) +
                   ", \"usb_product\": " + JsonString(p.productId) +
                   ", \"serial\": " + JsonString(p.serial) +
                   ", \"openable\": " + (reason.empty() ? "true" : "false") +
                   ", \"reason\": " + JsonString(reason) + "}";
        }
        out += rows.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    if (rows.empty()) {
        std::puts("No serial ports found.");
        return 0;
    }
    std::printf("%-6s %-22s %-30s %-30s %s\n", "PORT", "DEVICE", "DESCRIPTION", "BY-ID", "STATE");
    for (const PortRow& row : rows) {
        const platform::comm::PortInfo& p = row.info;
        const std::string reason = Reason(row.why);
        std::printf("%-6s %-22s %-30s %-30s %s\n", ("COM" + std::to_string(p.number)).c_str(),
                    p.path.c_str(), p.description.empty() ? "-" : p.description.c_str(),
                    p.byId.empty() ? "-" : p.byId.c_str(),
                    reason.empty() ? "free" : reason.c_str());
    }
    return 0;
}

// ---- --log --------------------------------------------------------------------

// The whole log or nothing: a reader of FILE sees the old log or the new one.
bool WriteLogReplacing(const std::string& path, const std::string& bytes, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::random_device seed;
    const fs::path temp = target.parent_path() /
                          (target.filename().string() + ".tmp" + std::to_string(seed() % 1000000));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot create " + temp.string();
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            *error = "cannot write " + temp.string();
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        *error = "cannot replace " + path + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// ---- the wizard ---------------------------------------------------------------

void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

// The serial library's stop: its box, owned by the window with the focus.
// Off the interface thread there is no box to show; the text goes to stderr.
void ShowLibraryStop(const char* title, const char* text) {
    if (ui::IsInterfaceThread() && ui::GetBackend()) {
        ui::MessageBoxA(ui::GetFocus(), text, title, ui::MB_OK);
    } else {
        std::fprintf(stderr, "%s: %s\n", title, text);
    }
}

// Whether a Cancel came from the user. In the window every Cancel does; the
// console says so for the ones it was asked for (a --yes run, or a page in
// one, also cancels when it cannot go on: that is no user's choice).
bool g_cancelledByUser = true;

[[maybe_unused]] int RunWizard() {
    int code = ui::AfxWinMain();
    (void)code;
    // Workers still running are stopped and joined while the front end can
    // still deliver a hand-over they are blocked in.
    StopReceiveWorkers();
    return CWizardApp::ExitStatus(GetFlashOutcome(), theApp.m_lastResult, g_cancelledByUser);
}

#ifdef VF_HAVE_CONSOLE
std::vector<std::string> ConsolePortLines() {
    std::vector<std::string> lines;
    for (const platform::comm::PortInfo& p : platform::comm::ListPorts()) {
        std::string line =
            "COM" + std::to_string(p.number) + (p.number < 10 ? "   " : "  ") + p.path;
        if (!p.description.empty()) line += "  " + p.description;
        lines.push_back(line);
    }
    return lines;
}
#endif

}  // namespace

#ifdef _WIN32
// Windows starts the program in wmain (app/windows/WinEntry.cpp), which sets
// up the console and hands the arguments over in UTF-8.
int VelkorFlashMain(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
    bool console = false;
    bool listPorts = false;
    bool json = false;
    RunOptions run;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--port=7" and "--port 7" alike.
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto noValue = [&]() { return !hasValue; };
        if ((name == "--help" || name == "-h") && noValue()) {
            PrintUsage(stdout);
            return 0;
        }
        if (name == "--version" && noValue()) {
            std::printf("velkor-flash %s\n", res::kProgramVersion);
            return 0;
        }
        if (name == "--console" && noValue()) {
            console = true;
        } else if (name == "--yes" && noValue()) {
            run.yes = true;
        } else if (name == "--list-ports" && noValue()) {
            listPorts = true;
        } else if (name == "--json" && noValue()) {
            json = true;
        } else if (name == "--port") {
            if (!takeValue()) return UsageError("--port needs a COM number or a device path");
            value = WithoutDevicePrefix(value);
            if (!ValidPort(value))
                return UsageError("--port '" + value +
                                  "': give a COM number (1-255) or a device path");
            run.port = value.compare(0, 3, "COM") == 0 || value.compare(0, 3, "com") == 0
                           ? value.substr(3)
                           : value;
        } else if (name == "--speed") {
            if (!takeValue()) return UsageError("--speed needs 19200 or 38400");
            if (value != "19200" && value != "38400")
                return UsageError("--speed '" + value + "': the VELKOR talks at 19200 or 38400");
            run.speed = std::atoi(value.c_str());
        } else if (name == "--file") {
            if (!takeValue() || value.empty()) return UsageError("--file needs a file name");
            run.file = value;
        } else if (name == "--log") {
            if (!takeValue() || value.empty()) return UsageError("--log needs a file name");
            run.logPath = value;
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (json && !listPorts) return UsageError("--json goes with --list-ports");
    if (listPorts) return ListPortsCommand(json);
    // Nobody to click in a window: --yes is a terminal run.
    if (run.yes) console = true;
    SetRunOptions(run);

    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    SetLibraryStopPresenter(&ShowLibraryStop);

    int status = exit_status::kOther;
#ifdef VF_HAVE_CONSOLE
    if (console) {
        ui::console::ConsoleRunOptions options;
        options.yes = run.yes;
        options.listPorts = &ConsolePortLines;
        options.onUserCancel = [] { g_cancelledByUser = true; };
        g_cancelledByUser = false;
        status = ui::console::RunConsoleApplication(options, &RunWizard);
    }
#endif
#ifdef VF_HAVE_QT
    if (!console) status = ui::qt::RunQtApplication(argc, argv, &RunWizard);
#endif
#ifdef VF_HAVE_WIN32
    if (!console) status = ui_win32::RunWin32Application(&RunWizard);
#endif
#if !defined(VF_HAVE_QT) && !defined(VF_HAVE_CONSOLE)
    (void)console;
    std::fprintf(stderr, "velkor-flash: built without a front end\n");
#endif

    // Nothing may outlive its objects: stop the workers, let a dispatcher
    // blocked in SendMessage go, and join every thread before the statics go.
    g_stopSerial = true;
    ui::ShutdownQueue();
    platform::JoinAllThreads();

    if (!run.logPath.empty()) {
        std::string error;
        if (!WriteLogReplacing(run.logPath, theApp.m_sessionLog, &error))
            std::fprintf(stderr, "velkor-flash: the log was not written: %s\n", error.c_str());
    }
    return status;
}
