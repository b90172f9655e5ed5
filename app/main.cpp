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
#include "app/FlashEnd.h"
#include "app/FlashOutcome.h"
#include "app/Globals.h"
#include "app/RunOptions.h"
#include "pages/CCommPort.h"
#include "pages/PortAdvice.h"
#include "pages/SessionRecord.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortDiagnostics.h"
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

CWizardApp theApp;

namespace {

void PrintUsage(FILE* out) {
    std::fprintf(
        out,
        "Usage: velkor-flash [--console] [--port N|PATH] [--speed 19200|38400] [--file PATH]\n"
        "                    [--yes] [--log FILE]\n"
        "       velkor-flash --list-ports [--json]\n"
        "       velkor-flash --udev-rule N|PATH\n"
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
        "                   (as the output box's \"Save log...\") to FILE; - for\n"
        "                   standard output\n"
        "  --list-ports     print the serial ports (COM number, device, description,\n"
        "                   /dev/serial/by-id name, why it cannot be opened) and exit\n"
        "  --json           with --list-ports: the same as a JSON array\n"
        "  --udev-rule N|PATH  print a udev rule for that port's USB adapter: ModemManager\n"
        "                   leaves it alone, it appears as /dev/velkor-N in the dialout\n"
        "                   group; with where to put it and how to reload udev\n"
        "  --help           show this text and exit\n"
        "  --version        show the version and exit\n"
        "\n"
        "Ports: COMn is the link comN in $VELKOR_FLASH_PORTS (default\n"
        "~/.config/velkor-flash/ports) when there is one, else the n-th serial\n"
        "device of this computer, USB adapters first.\n"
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

// "7", "COM7" and "/dev/ttyUSB0" name a port; anything else does not. A
// number is held to the port page's own range and refused with its words,
// so the command line never takes what the page would turn down later.
bool ValidPort(const std::string& port, std::string* why) {
    if (port.empty()) {
        *why = "give a COM number or a device path";
        return false;
    }
    if (port[0] == '/') return true;
    std::string digits = port;
    if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0))
        digits = digits.substr(3);
    return CCommPort::ParsePortText(digits, why).has_value();
}

// ---- --list-ports -----------------------------------------------------------

struct PortRow {
    platform::comm::PortInfo info;
    platform::comm::OpenFailure why;
    std::string modemManager;  // the note, when it may probe the port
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
        row.modemManager = PortAdvice::ModemManagerText(
            info.number, info.path, platform::comm::WatchModemManager(info.path));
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
    const std::vector<platform::comm::StrandedAdapter> stranded =
        platform::comm::FindStrandedAdapters();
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
                   ", \"reason\": " + JsonString(reason) + ", \"modem_manager_may_probe\": " +
                   (rows[i].modemManager.empty() ? "false" : "true") +
                   ", \"advice\": " + JsonString(rows[i].modemManager) + "}";
        }
        // Adapters without a port: no COM number, never openable.
        for (size_t i = 0; i < stranded.size(); ++i) {
            const platform::comm::StrandedAdapter& a = stranded[i];
            out += rows.empty() && i == 0 ? "\n " : ",\n ";
            out +=
                "{\"com\": null, \"name\": \"\", \"device\": \"\", \"link\": \"\", "
                "\"description\": " +
                JsonString(PortAdvice::AdapterLabel(a)) +
                ", \"by_id\": \"\", \"usb_vendor\": " + JsonString(a.vendorId) +
                ", \"usb_product\": " + JsonString(a.productId) +
                ", \"serial\": " + JsonString(a.serial) +
                ", \"openable\": false, \"reason\": " + JsonString(PortAdvice::StrandedReason(a)) +
                ", \"hardware_id\": " + JsonString(a.hardwareId) +
                ", \"advice\": " + JsonString(PortAdvice::StrandedText(a)) + "}";
        }
        out += rows.empty() && stranded.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    auto printNotes = [&] {
        for (const PortRow& row : rows)
            if (!row.modemManager.empty()) std::printf("\nNote: %s\n", row.modemManager.c_str());
        if (!stranded.empty()) std::puts("\nUSB serial adapters without a port:");
        for (const platform::comm::StrandedAdapter& a : stranded)
            std::printf("  %s\n", PortAdvice::StrandedText(a).c_str());
    };
    if (rows.empty()) {
        std::puts("No serial ports found.");
        printNotes();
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
    printNotes();
    return 0;
}

// ---- --udev-rule --------------------------------------------------------------

int UdevRuleCommand(const std::string& port) {
    const std::string wanted = port[0] == '/' ? platform::comm::CanonicalPath(port) : port;
    for (const platform::comm::PortInfo& info : platform::comm::ListPorts(255)) {
        if (port[0] == '/' ? platform::comm::CanonicalPath(info.path) != wanted
                           : std::to_string(info.number) != port)
            continue;
        std::string text;
        std::string why;
        if (!PortAdvice::UdevRule(info, &text, &why)) {
            std::fprintf(stderr, "velkor-flash: %s\n", why.c_str());
            return exit_status::kOther;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "velkor-flash: %s%s is not a serial port of this computer.\n",
                 port[0] == '/' ? "" : "COM", port.c_str());
    return exit_status::kOther;
}

// ---- --log --------------------------------------------------------------------

// Writes the session log to `path`. A regular file (or none yet) is
// replaced whole or not at all: a reader of FILE sees the old log or the new
// one. Anything else (a terminal, /dev/null, a FIFO, /dev/stdout, and "-" for
// standard output) is written to as it is and never replaced.
bool WriteLog(const std::string& path, const SessionRecord& record, std::string* error) {
    namespace fs = std::filesystem;
    auto toStream = [&record](std::ostream& out) {
        return record.WriteTo([&out](const char* bytes, size_t count) {
            out.write(bytes, static_cast<std::streamsize>(count));
            return static_cast<bool>(out);
        }) && out.flush();
    };
    if (path == "-") {
        const bool ok = record.WriteTo([](const char* bytes, size_t count) {
            return std::fwrite(bytes, 1, count, stdout) == count;
        }) && std::fflush(stdout) == 0;
        if (!ok) *error = "cannot write to standard output";
        return ok;
    }
    std::error_code ec;
    fs::path target(path);
    // A link is followed, so the link stays and its file gets the log; the
    // system's own nodes are written to whatever they lead to.
    const bool systemNode = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    if (!systemNode && fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::file_status status = fs::status(target, ec);
    const bool replace = !systemNode && (status.type() == fs::file_type::regular ||
                                         status.type() == fs::file_type::not_found);
    if (!replace) {
        std::ofstream out(target, std::ios::binary | std::ios::out);
        if (!out) {
            *error = "cannot open " + path;
            return false;
        }
        if (!toStream(out)) {
            *error = "cannot write " + path;
            return false;
        }
        return true;
    }
    std::random_device seed;
    const fs::path temp = target.parent_path() /
                          (target.filename().string() + ".tmp" + std::to_string(seed() % 1000000));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot create " + temp.string();
            return false;
        }
        if (!toStream(out)) {
            *error = "cannot write " + temp.string();
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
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
    for (const platform::comm::StrandedAdapter& a : platform::comm::FindStrandedAdapters())
        lines.push_back("-      " + PortAdvice::AdapterLabel(a) + "  " +
                        PortAdvice::StrandedReason(a));
    return lines;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    bool console = false;
    bool listPorts = false;
    bool json = false;
    std::string udevRule;  // --udev-rule's port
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
        } else if (name == "--udev-rule") {
            if (!takeValue()) return UsageError("--udev-rule needs a COM number or a device path");
            if (std::string why; !ValidPort(value, &why))
                return UsageError("--udev-rule '" + value + "': " + why);
            udevRule = value.compare(0, 3, "COM") == 0 || value.compare(0, 3, "com") == 0
                           ? value.substr(3)
                           : value;
        } else if (name == "--port") {
            if (!takeValue()) return UsageError("--port needs a COM number or a device path");
            if (std::string why; !ValidPort(value, &why))
                return UsageError("--port '" + value + "': " + why);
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
    if (!udevRule.empty()) return UdevRuleCommand(udevRule);
    // Nobody to click in a window: --yes is a terminal run.
    if (run.yes) console = true;
#if defined(VF_HAVE_QT) && defined(VF_HAVE_CONSOLE)
    // No window can be shown (a Pi over SSH): the terminal wizard instead.
    if (!console && !ui::qt::HasDisplay()) {
        std::fprintf(stderr, "velkor-flash: no display; the wizard runs in this terminal.\n");
        console = true;
    }
#endif
#ifdef VF_HAVE_QT
    run.askBeforeStopping = !console;
#endif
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
        // After the device's bytes, how the session ended.
        SessionRecord& record = SessionRecord::Current();
        record.SetClosing(FlashEnd::Current().LogLines(status));
        if (!WriteLog(run.logPath, record, &error))
            std::fprintf(stderr, "velkor-flash: the log was not written: %s\n", error.c_str());
    }
    return status;
}
