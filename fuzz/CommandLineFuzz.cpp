// The command line on any arguments: the input, cut at its NUL bytes, is the
// argument list (argv holds no NUL either); an argument that starts with a
// byte below 0x20 starts with one of the words below instead, so options,
// their values and the port forms meet often. Whatever comes:
//  - Parse returns, never throws, and gives the same record twice;
//  - a usage error has words, anything else has none;
//  - --help and --version end the reading: more arguments after them
//    change nothing;
//  - what it accepts holds to the header's contract (a speed the VELKOR
//    talks, a port the port page takes, --json and --check only where they
//    go, --yes a terminal run) and, written back as options in either form
//    ("--port=7" or "--port" "7"), reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "pages/PortText.h"

namespace {

const char* const kWords[] = {
    "--port", "--port=",    "--speed",     "--speed=",    "--file",       "--file=", "--log",
    "--log=", "--check",    "--check=",    "--json",      "--list-ports", "--yes",   "--console",
    "--help", "--version",  "-h",          "--udev-rule", "--udev-rule=", "auto",    "COM",
    "com",    "\\\\.\\COM", "/dev/ttyUSB", "19200",       "38400",        "--help=", "--yes=",
    " ",      "0",          "3",           "--",
};
static_assert(sizeof kWords / sizeof kWords[0] == 0x20, "one word for each byte below 0x20");

std::vector<std::string> Arguments(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    size_t from = 0;
    while (from <= size && args.size() < 24) {
        size_t to = from;
        while (to < size && data[to] != 0) ++to;
        std::string arg(reinterpret_cast<const char*>(data) + from, to - from);
        if (!arg.empty() && static_cast<uint8_t>(arg[0]) < 0x20)
            arg = kWords[static_cast<uint8_t>(arg[0])] + arg.substr(1);
        args.push_back(arg);
        from = to + 1;
    }
    return args;
}

bool Same(const CommandLine::Parsed& a, const CommandLine::Parsed& b) {
    return a.action == b.action && a.error == b.error && a.console == b.console &&
           a.json == b.json && a.check == b.check && a.udevRule == b.udevRule &&
           a.run.port == b.run.port && a.run.speed == b.run.speed && a.run.file == b.run.file &&
           a.run.yes == b.run.yes && a.run.logPath == b.run.logPath &&
           a.run.askBeforeStopping == b.run.askBeforeStopping;
}

CommandLine::Parsed ParseOrDie(const std::vector<std::string>& args) {
    try {
        return CommandLine::Parse(args);
    } catch (...) {
        std::abort();
    }
}

// A port as the record holds it: a device path, or a number the port page
// takes; "auto" where finding the port is allowed.
bool PortHeld(const std::string& port, bool findAllowed) {
    if (port.empty()) return false;
    if (port[0] == '/') return true;
    if (port == "auto") return findAllowed;
    return PortText::Number(port, nullptr).has_value();
}

// The record written back as options, each value after "=" or as the next
// argument.
std::vector<std::string> WrittenBack(const CommandLine::Parsed& p, bool separate) {
    std::vector<std::string> args;
    auto option = [&](const char* name, const std::string& value) {
        if (separate) {
            args.push_back(name);
            args.push_back(value);
        } else {
            args.push_back(std::string(name) + "=" + value);
        }
    };
    if (p.action == CommandLine::Action::kCheck) {
        option("--check", p.check);
        if (p.json) args.push_back("--json");
        return args;
    }
    if (p.action == CommandLine::Action::kListPorts) args.push_back("--list-ports");
    if (p.json) args.push_back("--json");
    if (p.console) args.push_back("--console");
    if (p.run.yes) args.push_back("--yes");
    if (!p.udevRule.empty()) option("--udev-rule", p.udevRule);
    if (!p.run.port.empty()) option("--port", p.run.port);
    if (p.run.speed != 0) option("--speed", std::to_string(p.run.speed));
    if (!p.run.file.empty()) option("--file", p.run.file);
    if (!p.run.logPath.empty()) option("--log", p.run.logPath);
    return args;
}

void CheckAccepted(const CommandLine::Parsed& p) {
    using Action = CommandLine::Action;
    if (!p.error.empty()) std::abort();
    if (p.run.speed != 0 && p.run.speed != 19200 && p.run.speed != 38400) std::abort();
    if (!p.run.port.empty() && !PortHeld(p.run.port, true)) std::abort();
    // A udev rule is for one adapter, named as --list-ports names it.
    if (!p.udevRule.empty()) {
        if (!PortHeld(p.udevRule, false)) std::abort();
        if (p.udevRule[0] != '/' &&
            std::to_string(*PortText::Number(p.udevRule, nullptr)) != p.udevRule)
            std::abort();
    }
    if (p.json && p.action != Action::kListPorts && p.action != Action::kCheck) std::abort();
    if (p.run.yes && !p.console) std::abort();
    if (p.run.askBeforeStopping) std::abort();
    if ((p.action == Action::kCheck) != !p.check.empty()) std::abort();
    if (p.action == Action::kCheck &&
        (p.console || p.run.yes || !p.run.port.empty() || p.run.speed != 0 || !p.run.file.empty() ||
         !p.run.logPath.empty() || !p.udevRule.empty()))
        std::abort();
    if (p.action == Action::kUdevRule && p.udevRule.empty()) std::abort();
    for (const bool separate : {false, true})
        if (!Same(ParseOrDie(WrittenBack(p, separate)), p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Action = CommandLine::Action;
    const std::vector<std::string> args = Arguments(data, size);
    const CommandLine::Parsed parsed = ParseOrDie(args);
    if (!Same(ParseOrDie(args), parsed)) std::abort();
    switch (parsed.action) {
        case Action::kUsageError:
            if (parsed.error.empty()) std::abort();
            break;
        case Action::kHelp:
        case Action::kVersion: {
            if (!parsed.error.empty()) std::abort();
            std::vector<std::string> more = args;
            more.insert(more.end(), {"--bogus", "--port"});
            more.insert(more.end(), args.begin(), args.end());
            if (!Same(ParseOrDie(more), parsed)) std::abort();
            break;
        }
        case Action::kWizard:
        case Action::kListPorts:
        case Action::kUdevRule:
        case Action::kCheck:
            CheckAccepted(parsed);
            break;
    }
    return 0;
}
