/*
 * Turns the argument list into one Parsed value. Parse walks the arguments once, splits each with
 * Split and hands it to TakeSwitch or TakeValued, which write into the same Parsed; the first
 * thing found wrong ends the walk through Refused. Settled runs only after the last argument,
 * because which options go together cannot be judged earlier. The port helpers work in a fixed
 * order: ValidPort has to accept a text before PortOf or NumberOf may take it apart.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdlib>

#include "pages/PortText.h"

namespace {

// "\\.\COM12", the device name Windows programs take, is COM12.
std::string WithoutDevicePrefix(const std::string& port) {
    // The prefix is four characters, so the length test leaves a bare prefix as it is instead of
    // making an empty port of it.
    if (port.size() > 4 && port.compare(0, 4, "\\\\.\\") == 0) return port.substr(4);
    return port;
}

// "7", "COM7" and "/dev/ttyUSB0" name a port; anything else does not.
bool ValidPort(const std::string& port, std::string* why) {
    // "--port=" comes here as a value that is present but empty, and gets its own words instead of
    // those for a bad number.
    if (port.empty()) {
        *why = "give a COM number or a device path";
        return false;
    }
    // The first character alone makes it a path. Whether such a device exists is not looked at
    // here.
    if (port[0] == '/') return true;
    // No port: the wizard finds the VELKOR by listening.
    if (PortText::IsFind(port)) return true;
    // The copy loses a leading "COM" or "com" only when something follows it, so "COM" alone goes
    // to the number check whole. Other spellings, such as "Com7", are not stripped either.
    std::string digits = port;
    if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0))
        digits = digits.substr(3);
    // The range and the words of a refusal come from PortText::Number; here it matters only
    // whether there is a number at all.
    return PortText::Number(digits, why).has_value();
}

// "COM7" is "7"; a path stays as it is.
std::string PortOf(const std::string& value) {
    // There is no length test as in ValidPort: "COM" alone would come out empty, so the value must
    // have passed ValidPort first. "com12" gives "12", and a text shorter than three characters
    // matches neither prefix.
    return value.compare(0, 3, "COM") == 0 || value.compare(0, 3, "com") == 0 ? value.substr(3)
                                                                              : value;
}

// The number as --list-ports shows it ("05" and "COM 5" are "5"), which is
// what the port list is searched for; a path stays as it is.
std::string NumberOf(const std::string& value) {
    // Needs a value that ValidPort accepted and that is not the find word. The optional below is
    // dereferenced without a test, and no reason is asked for, because the same digits have
    // already been read once. "COM05" goes through PortOf as "05", is read as 5 and comes back as
    // "5".
    if (value[0] == '/') return value;
    return std::to_string(*PortText::Number(PortOf(value), nullptr));
}

// These names have to match the branches of TakeValued. A name with a branch there but not listed
// here would be refused as unknown; one listed here without a branch would swallow its value and
// report nothing.
bool TakesValue(const std::string& option) {
    for (const char* name : {"--port", "--speed", "--file", "--log", "--udev-rule", "--check"})
        if (option == name) return true;
    return false;
}

// Starts from a fresh Parsed, so nothing the earlier options set travels along with the error.
CommandLine::Parsed Refused(const std::string& error) {
    CommandLine::Parsed p;
    p.action = CommandLine::Action::kUsageError;
    p.error = error;
    return p;
}

// One argument as given: "--port=7" is the option --port with the value 7;
// "--port 7" gets its value from the argument after it.
struct Argument {
    // The whole argument when no "=" was split off, which is also how a stray word reaches the
    // unknown option test.
    std::string name;
    std::string value;
    // Tells "--file=", which has an empty value, from "--file" as the last argument, which has
    // none.
    bool hasValue = false;
};

Argument Split(const std::string& arg) {
    Argument a{arg, "", false};
    // Only the first "=" splits, so "--file=a=b.hex" is --file with the value "a=b.hex". An
    // argument that does not begin with "--" stays whole even with a "=" in it.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        a.name = arg.substr(0, eq);
        a.value = arg.substr(eq + 1);
        a.hasValue = true;
    }
    return a;
}

// An option that takes no value, kept in *p (or *listPorts); false for any
// other name.
bool TakeSwitch(const std::string& name, CommandLine::Parsed* p, bool* listPorts) {
    // A switch given twice sets the same flag again, which is why Parse does not refuse the
    // repetition. --list-ports goes to a flag of its own rather than to the action, since Settled
    // chooses the action from everything that was given.
    if (name == "--console")
        p->console = true;
    else if (name == "--yes")
        p->run.yes = true;
    else if (name == "--list-ports")
        *listPorts = true;
    else if (name == "--json")
        p->json = true;
    else
        return false;
    return true;
}

// An option that takes a value, kept in *p; what is wrong with it, empty
// when nothing is. a.hasValue is false when no value was there to take.
std::string TakeValued(const Argument& a, CommandLine::Parsed* p) {
    const std::string& name = a.name;
    // A copy, because --port strips the device prefix from it; the refusal then quotes the
    // stripped text.
    std::string value = a.value;
    if (name == "--udev-rule") {
        if (!a.hasValue) return "--udev-rule needs a COM number or a device path";
        std::string why;
        // A rule is for one adapter: finding the port names none.
        if (PortText::IsFind(value)) why = "give a COM number or a device path";
        // The test of why comes first for a reason: ValidPort accepts the find word, so without it
        // "auto" would pass here and reach NumberOf, which needs a number or a path.
        if (!why.empty() || !ValidPort(value, &why)) return "--udev-rule '" + value + "': " + why;
        p->udevRule = NumberOf(value);
    } else if (name == "--port") {
        if (!a.hasValue) return "--port needs a COM number or a device path";
        value = WithoutDevicePrefix(value);
        if (std::string why; !ValidPort(value, &why)) return "--port '" + value + "': " + why;
        // Whatever spelling PortText::IsFind accepts is stored as "auto", so later code has one
        // word to compare with. A number keeps its digits as typed: "COM05" is stored as "05",
        // while --udev-rule would store "5".
        p->run.port = PortText::IsFind(value) ? "auto" : PortOf(value);
    } else if (name == "--speed") {
        if (!a.hasValue) return "--speed needs 19200 or 38400";
        // The text is compared, not the number, so "019200" is refused and atoi below only ever
        // sees one of two known strings.
        if (value != "19200" && value != "38400")
            return "--speed '" + value + "': the VELKOR talks at 19200 or 38400";
        p->run.speed = std::atoi(value.c_str());
    } else if (name == "--file") {
        if (!a.hasValue || value.empty()) return "--file needs a file name";
        p->run.file = value;
    } else if (name == "--log") {
        if (!a.hasValue || value.empty()) return "--log needs a file name";
        p->run.logPath = value;
    } else if (name == "--check") {
        // Settled takes an empty check for no --check at all, so an empty name has to be stopped
        // here.
        if (!a.hasValue || value.empty()) return "--check needs a file name";
        p->check = value;
    }
    return "";
}

// What the options read mean together: the options that go only with
// others, and the action the run is for.
CommandLine::Parsed Settled(CommandLine::Parsed p, const std::vector<std::string>& seen,
                            bool listPorts) {
    using Action = CommandLine::Action;
    const bool check = !p.check.empty();
    // Judged on the whole line, so "--json --list-ports" and "--list-ports --json" are equally
    // good.
    if (p.json && !listPorts && !check) return Refused("--json goes with --list-ports or --check");
    // Looks at the names as typed, not at what they set, so even an option that changes nothing is
    // caught: "--check a.hex --yes" is refused, "--json --check a.hex" passes.
    if (check && std::any_of(seen.begin(), seen.end(), [](const std::string& option) {
            return option != "--check" && option != "--json";
        }))
        return Refused("--check goes alone: --check FILE, or --check FILE --json");
    // The order decides when more than one is set: --list-ports wins over --udev-rule. With none
    // of them the action stays kWizard, the default in Parsed.
    if (check)
        p.action = Action::kCheck;
    else if (listPorts)
        p.action = Action::kListPorts;
    else if (!p.udevRule.empty())
        p.action = Action::kUdevRule;
    // Nobody to click in a window: --yes is a terminal run.
    if (p.run.yes) p.console = true;
    return p;
}

}  // namespace

CommandLine::Parsed CommandLine::Parse(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name. With no arguments the list is empty, and an
    // empty list parses to the wizard with its defaults.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return Parse(args);
}

CommandLine::Parsed CommandLine::Parse(const std::vector<std::string>& args) {
    Parsed p;
    bool listPorts = false;
    std::vector<std::string> seen;  // the options so far, by name
    for (size_t i = 0; i < args.size(); ++i) {
        Argument a = Split(args[i]);
        // A second value for the same option is refused, whatever it says.
        const bool again = std::find(seen.begin(), seen.end(), a.name) != seen.end();
        // Tested before a value is taken, so "--port 7 --port" is reported as a repetition and not
        // as a missing value.
        if (again && TakesValue(a.name))
            return Refused(a.name + " is given more than once: give it once");
        // Has to follow the search above, or each option would find itself and count as repeated.
        seen.push_back(a.name);
        // Switches are tried only without a "=". "--yes=1" skips this block and is refused below
        // as an unknown option, as is "--help=1".
        if (!a.hasValue) {
            if (a.name == "--help" || a.name == "-h") {
                // A fresh Parsed drops what the earlier options set. An error before this point
                // has already returned, so "--speed 1 --help" is a usage error and not the help
                // text.
                Parsed help;
                help.action = Action::kHelp;
                return help;
            }
            if (a.name == "--version") {
                Parsed version;
                version.action = Action::kVersion;
                return version;
            }
            if (TakeSwitch(a.name, &p, &listPorts)) continue;
        }
        // Quotes the argument whole, with its "=" part, and must come before the step below moves
        // i on to the value.
        if (!TakesValue(a.name)) return Refused("unknown option '" + args[i] + "'");
        // The next argument is the value whatever it looks like: "--file --yes" names a file
        // "--yes" and sets no switch. Moving i here keeps the value from being read again as an
        // option. For "--port 7" at index 0 the value is args[1], and the loop goes on at index 2.
        if (!a.hasValue && i + 1 < args.size()) {
            a.value = args[++i];
            a.hasValue = true;
        }
        if (const std::string error = TakeValued(a, &p); !error.empty()) return Refused(error);
    }
    // Reached only when every argument was accepted; p is handed over and not used again.
    return Settled(std::move(p), seen, listPorts);
}

// In each system's own words where they differ: its port names, where it
// lists its ports, the console it runs in, and the udev rule, which only
// Linux has a use for.
const char* CommandLine::Usage() {
#ifdef _WIN32
    // All the pieces down to the semicolon join into one string literal, so each preprocessor
    // branch must hold complete pieces and no semicolon of its own. The caller gets static storage
    // and frees nothing. Nothing ties this text to the option names above: a new option has to be
    // added in both places.
    return "Usage: velkor-flash [--console] [--port N|COMn|auto] [--speed 19200|38400]\n"
#else
    return "Usage: velkor-flash [--console] [--port N|PATH|auto] [--speed 19200|38400]\n"
#endif
           "                    [--file PATH] [--yes] [--log FILE]\n"
           "       velkor-flash --check FILE [--json]\n"
           "       velkor-flash --list-ports [--json]\n"
#ifndef _WIN32
           "       velkor-flash --udev-rule N|PATH\n"
#endif
           "       velkor-flash --help | --version\n"
           "Replaces the firmware of a VELKOR packet-radio modem on a serial port.\n"
           "\n"
#ifdef _WIN32
           "  --console        run the wizard in this console instead of a window\n"
           "  --port N|COMn    the port page starts at the COM port N\n"
           "  --port auto      find the VELKOR: at the switch-on, listen on every COM\n"
#else
           "  --console        run the wizard in this terminal instead of a window\n"
           "  --port N|PATH    the port page starts at COM N, or at the device PATH\n"
           "  --port auto      find the VELKOR: at the switch-on, listen on every serial\n"
#endif
           "                   port no other program holds (nothing is sent to any of\n"
           "                   them) and flash through the one its prompt comes on\n"
           "  --speed RATE     the port page starts at 19200 or 38400 baud\n"
           "  --file PATH      the firmware file page starts with PATH\n"
#ifdef _WIN32
           "  --yes            in the console, without keys: Next as soon as a page allows\n"
#else
           "  --yes            in the terminal, without keys: Next as soon as a page allows\n"
#endif
           "                   it, Finish at the end, message boxes answered with their\n"
           "                   default; Ctrl-C still cancels (implies --console)\n"
           "  --log FILE       write the session log (as the output box's \"Save log...\")\n"
           "                   to FILE; - for standard output. FILE is settled before\n"
#ifdef _WIN32
           "                   anything is sent: the firmware file, a COM port or the\n"
           "                   console, a folder, a missing folder and a pipe nobody\n"
#else
           "                   anything is sent: the firmware file, a serial port or\n"
           "                   terminal, a folder, a missing folder and a FIFO nobody\n"
#endif
           "                   reads are refused (exit 2). A file is written as the\n"
           "                   session goes, as FILE.partial, which takes FILE's place\n"
           "                   at the end, whatever the outcome\n"
           "  --check FILE     check a firmware file as the file page does and print what\n"
           "                   it found (kind, Intel HEX data bytes and addresses or the\n"
           "                   first damaged line, size, pieces, upload time, SHA-256);\n"
           "                   exit 0 when the wizard would send it without asking, 8 when\n"
           "                   it would refuse it or ask first\n"
#ifdef _WIN32
           "  --list-ports     print the COM ports of this computer (number, description,\n"
           "                   why one cannot be opened) and exit\n"
#else
           "  --list-ports     print the serial ports (COM number, device, description,\n"
           "                   /dev/serial/by-id name, why it cannot be opened) and exit\n"
#endif
           "  --json           with --list-ports: the same as a JSON array; with --check:\n"
           "                   what it found as a JSON object\n"
#ifndef _WIN32
           "  --udev-rule N|PATH  print a udev rule for that port's USB adapter: ModemManager\n"
           "                   leaves it alone, it appears as /dev/velkor-N in the dialout\n"
           "                   group; with where to put it and how to reload udev\n"
#endif
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n"
           "\n"
#ifdef _WIN32
           "Ports: N, COMn and \\\\.\\COMn name the Windows serial port COMn (Device\n"
           "Manager lists them under \"Ports (COM & LPT)\", a USB adapter with the number\n"
           "Windows gave it when it was plugged in; --list-ports shows the same).\n"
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
           "  2  usage error, or a --log FILE that cannot take the log\n"
           "  3  every byte was sent but the VELKOR did not confirm (silent end)\n"
           "  4  the VELKOR answered ERROR\n"
           "  5  no contact: the VELKOR did not answer the switch-on request (with\n"
           "     --port auto: it spoke on no port, or on two)\n"
           "  6  communication failure: port lost, write refused, file read failure\n"
           "  7  stopped or cancelled by the user (Cancel, Ctrl-C, end of input)\n"
           "  8  the firmware file was rejected before anything was sent; with --check,\n"
           "     a file the wizard would refuse or ask about\n"
           "  9  the VELKOR started again during the upload (its prompt came back)\n"
           " 10  the VELKOR said it was done before the whole file had gone\n";
}
