// The port a run flashes through, as it was worked out when it was opened:
// its number, the device that number opened, the port list's line for it and
// the list's entry (what finds the adapter again). Worked out once, at the
// open, and carried in the run record from there: a port list read again
// later can have moved on (an adapter plugged in, a link changed), and the
// log's header, the port watch, ModemManager's line and the remembered
// adapter must all speak of the device that was opened.
#pragma once

#include <optional>
#include <string>

#include "platform/comm/PortNames.h"

struct RunPort {
    int number = 0;           // n of COM n; 0: no port is open
    std::string device;       // the device path COM n resolved to; empty: none
    std::string description;  // the port list's line; empty when the list lacks it
    // The port list's entry for COM n, when it has one.
    std::optional<platform::comm::PortInfo> listed;

    bool IsOpen() const { return number > 0; }

    // COM n as the port list and the name resolution see it now.
    static RunPort Of(int number);
};
