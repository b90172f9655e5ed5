// The command line read without running anything: each row is an argv and
// what the run is to do, or the usage error's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

using Action = CommandLine::Action;

// One call of Parse and its whole expected outcome. The action has a field of its own because the
// summary does not tell actions apart: the wizard without options and --help both give an empty
// one.
struct Row {
    const char* name;
    // The words after the program name, already split as a shell would hand them over: "--port",
    // "7" is two words and "--port=7" is one.
    std::vector<std::string> args;
    Action action;
    // For kUsageError the error; else what the record says, one field a
    // word: console, json, yes, port=, speed=, file=, log=, udev=, check=.
    std::string expect;
};

// Flattens the parsed record into one line, so that a row checks what was set and what was left
// alone in a single comparison. A field at its empty value adds no word, so an option that wrongly
// fills a second field shows up as an extra word. The order is the one below, not that of the
// command line: --yes --yes --console reads "console yes".
std::string Summary(const CommandLine::Parsed& p) {
    // With a usage error only the message counts; whatever was read before the error is left out
    // of the comparison.
    if (p.action == Action::kUsageError) return p.error;
    std::string s;
    // The blank goes in front of each word but the first, so the expected texts have none at
    // either end.
    auto add = [&s](const std::string& word) { s += (s.empty() ? "" : " ") + word; };
    if (p.console) add("console");
    if (p.json) add("json");
    // The row with --yes alone expects "console yes": Parse has to set the console mark as well,
    // since this function copies the two marks independently.
    if (p.run.yes) add("yes");
    if (!p.run.port.empty()) add("port=" + p.run.port);
    // Zero stands for no speed given and adds no word.
    if (p.run.speed) add("speed=" + std::to_string(p.run.speed));
    if (!p.run.file.empty()) add("file=" + p.run.file);
    if (!p.run.logPath.empty()) add("log=" + p.run.logPath);
    if (!p.udevRule.empty()) add("udev=" + p.udevRule);
    if (!p.check.empty()) add("check=" + p.check);
    return s;
}

// The rows also pin down rules that are easy to lose in a change. Reading goes from left to right
// and the first decision stands: --help before --bogus is help, --bogus before --help is an error.
// An option that needs a value takes the next word even if it looks like an option, so --file
// --help names a file "--help". A repeated value is refused even when both are equal, while a
// repeated flag counts once.
TEST(CommandLine, ReadsEachCase) {
    // Port numbers are normalised differently by the two options that take one: --port 007 keeps
    // "port=007", but --udev-rule 05 becomes "udev=5". Both drop the COM prefix, and both accept 1
    // to 35, so 0, 36 and 99 are errors. The word auto is a port for --port, in lower case
    // whatever was typed, and an error for --udev-rule.
    const Row rows[] = {
        {"NothingIsTheWindowWizard", {}, Action::kWizard, ""},
        {"ValueAfterASpace", {"--port", "7"}, Action::kWizard, "port=7"},
        {"ValueAfterAnEqualsSign", {"--port=7"}, Action::kWizard, "port=7"},
        {"ComPrefixIsDropped", {"--port", "COM12"}, Action::kWizard, "port=12"},
        {"LowerCaseComToo", {"--port=com3"}, Action::kWizard, "port=3"},
        {"LeadingZeros", {"--port", "007"}, Action::kWizard, "port=007"},
        {"ADevicePath", {"--port", "/dev/ttyUSB0"}, Action::kWizard, "port=/dev/ttyUSB0"},
        {"AutoFindsThePort", {"--port", "auto"}, Action::kWizard, "port=auto"},
        {"AutoInAnyCase", {"--port=AUTO"}, Action::kWizard, "port=auto"},
        {"TheFirstPort", {"--port", "1"}, Action::kWizard, "port=1"},
        {"TheLastPort", {"--port", "35"}, Action::kWizard, "port=35"},
        {"BelowTheRange",
         {"--port", "0"},
         Action::kUsageError,
         "--port '0': COM0: port numbers run from 1 to 35"},
        {"AboveTheRange",
         {"--port", "36"},
         Action::kUsageError,
         "--port '36': COM36: port numbers run from 1 to 35"},
        {"AboveTheRangeWithCom",
         {"--port=COM255"},
         Action::kUsageError,
         "--port 'COM255': COM255: port numbers run from 1 to 35"},
        {"NotANumber",
         {"--port", "x7"},
         Action::kUsageError,
         "--port 'x7': \"x7\" is not a port number: port numbers run from 1 to 35"},
        {"AnEmptyPort",
         {"--port="},
         Action::kUsageError,
         "--port '': give a COM number or a device path"},
        {"APortWithoutValue",
         {"--port"},
         Action::kUsageError,
         "--port needs a COM number or a device path"},
        {"BothSpeeds",
         {"--speed", "38400", "--speed=19200"},
         Action::kUsageError,
         "--speed is given more than once: give it once"},
        {"TwoPorts",
         {"--port", "1", "--port", "3"},
         Action::kUsageError,
         "--port is given more than once: give it once"},
        {"TheSamePortTwice",
         {"--port=1", "--port=1"},
         Action::kUsageError,
         "--port is given more than once: give it once"},
        {"TwoFiles",
         {"--file", "a.hex", "--yes", "--file=b.hex"},
         Action::kUsageError,
         "--file is given more than once: give it once"},
        {"TwoLogs",
         {"--log", "-", "--log", "x.log"},
         Action::kUsageError,
         "--log is given more than once: give it once"},
        {"TwoUdevRules",
         {"--udev-rule", "1", "--udev-rule", "2"},
         Action::kUsageError,
         "--udev-rule is given more than once: give it once"},
        {"AFlagTwiceIsOnce", {"--yes", "--yes", "--console"}, Action::kWizard, "console yes"},
        {"AnotherSpeed",
         {"--speed", "9600"},
         Action::kUsageError,
         "--speed '9600': the VELKOR talks at 19200 or 38400"},
        {"FileAndLog", {"--file=a.hex", "--log", "-"}, Action::kWizard, "file=a.hex log=-"},
        {"AnEmptyFile", {"--file="}, Action::kUsageError, "--file needs a file name"},
        {"ALogWithoutValue", {"--log"}, Action::kUsageError, "--log needs a file name"},
        {"YesMeansTheTerminal", {"--yes"}, Action::kWizard, "console yes"},
        {"Console", {"--console"}, Action::kWizard, "console"},
        {"AFlagTakesNoValue", {"--yes=1"}, Action::kUsageError, "unknown option '--yes=1'"},
        {"Unknown", {"-x"}, Action::kUsageError, "unknown option '-x'"},
        {"ListPorts", {"--list-ports"}, Action::kListPorts, ""},
        {"ListPortsAsJson", {"--json", "--list-ports"}, Action::kListPorts, "json"},
        {"JsonAlone", {"--json"}, Action::kUsageError, "--json goes with --list-ports or --check"},
        {"JsonWithTheWizard",
         {"--json", "--port", "3"},
         Action::kUsageError,
         "--json goes with --list-ports or --check"},
        {"Check", {"--check", "fw.hex"}, Action::kCheck, "check=fw.hex"},
        {"CheckAsJson", {"--json", "--check=fw.hex"}, Action::kCheck, "json check=fw.hex"},
        {"CheckWithoutAFile", {"--check"}, Action::kUsageError, "--check needs a file name"},
        {"TwoChecks",
         {"--check", "a.hex", "--check", "b.hex"},
         Action::kUsageError,
         "--check is given more than once: give it once"},
        {"CheckWithTheWizard",
         {"--check", "a.hex", "--port", "1"},
         Action::kUsageError,
         "--check goes alone: --check FILE, or --check FILE --json"},
        {"CheckWithListPorts",
         {"--list-ports", "--check", "a.hex"},
         Action::kUsageError,
         "--check goes alone: --check FILE, or --check FILE --json"},
        {"UdevRule", {"--udev-rule", "COM4"}, Action::kUdevRule, "udev=4"},
        {"UdevRuleForAPath", {"--udev-rule=/dev/ttyACM0"}, Action::kUdevRule, "udev=/dev/ttyACM0"},
        // The port list is searched for the number as it shows it.
        {"UdevRuleLeadingZeros", {"--udev-rule", "05"}, Action::kUdevRule, "udev=5"},
        {"UdevRuleSpacesAfterCom", {"--udev-rule=COM 5 "}, Action::kUdevRule, "udev=5"},
        {"UdevRuleNeedsOnePort",
         {"--udev-rule", "Auto"},
         Action::kUsageError,
         "--udev-rule 'Auto': give a COM number or a device path"},
        {"UdevRuleOutOfRange",
         {"--udev-rule", "99"},
         Action::kUsageError,
         "--udev-rule '99': COM99: port numbers run from 1 to 35"},
        {"UdevRuleWithoutValue",
         {"--udev-rule"},
         Action::kUsageError,
         "--udev-rule needs a COM number or a device path"},
        {"ListPortsBeforeUdevRule",
         {"--udev-rule", "2", "--list-ports"},
         Action::kListPorts,
         "udev=2"},
        {"HelpStopsTheReading", {"--help", "--bogus"}, Action::kHelp, ""},
        {"ShortHelp", {"-h"}, Action::kHelp, ""},
        {"AnErrorBeforeHelpStands",
         {"--bogus", "--help"},
         Action::kUsageError,
         "unknown option '--bogus'"},
        {"Version", {"--version", "--json"}, Action::kVersion, ""},
        {"AValueIsNotAnOption", {"--file", "--help"}, Action::kWizard, "file=--help"},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message; without it each failure would point at the
        // same two lines below. The trace ends with the iteration.
        SCOPED_TRACE(row.name);
        const CommandLine::Parsed p = CommandLine::Parse(row.args);
        // EXPECT and not ASSERT, so that a failing row still shows its summary and the rows after
        // it still run.
        EXPECT_EQ(p.action, row.action);
        EXPECT_EQ(Summary(p), row.expect);
    }
}

// The table goes through the overload that takes a vector; this covers the one that takes main's
// argument count and array, where the program name comes first and has to be skipped.
TEST(CommandLine, ReadsArgvWithoutTheProgramName) {
    // Arrays and not literals, because argv holds pointers to writable char and a string literal
    // does not convert to one.
    char program[] = "velkor-flash";
    char port[] = "--port=COM9";
    char yes[] = "--yes";
    // Ends with a null pointer, as main's argv does; the count of 3 passed below covers the
    // program name and two options, not the null.
    char* argv[] = {program, port, yes, nullptr};
    const CommandLine::Parsed p = CommandLine::Parse(3, argv);
    EXPECT_EQ(p.action, Action::kWizard);
    // COM9 loses its prefix and --yes brings the console mark with it; the port comes last here
    // although it was given first, because Summary sets the order.
    EXPECT_EQ(Summary(p), "console yes port=9");
}

}  // namespace
