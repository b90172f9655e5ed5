// The commands that look at the computer's serial ports and exit:
// --list-ports (a table for a person, or JSON for a script) and --udev-rule
// (the rule that keeps ModemManager off one port's USB adapter). Also the
// port list the terminal wizard shows under its port page.
//
// Every port is listed with why it cannot be opened, found out the way the
// wizard's own open would fail; adapters the kernel gave no port at all are
// listed after them, with no COM number and never openable.
#pragma once

#include <string>
#include <vector>

class PortCommands {
public:
    // Exit statuses.
    static int ListPorts(bool json);
    static int UdevRule(const std::string& port);  // "7" or a device path
    // One line a port, then the adapters without one.
    static std::vector<std::string> ConsoleLines();
    // `s` as a JSON string, quotes included: a quote and a backslash
    // escaped, every control byte (and DEL) as \u00XX, the rest as it is.
    static std::string JsonString(const std::string& s);
};
