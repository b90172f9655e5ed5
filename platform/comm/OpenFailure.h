// Why a serial device could not be opened: the facts a user can act on.
//
// The port driver only knows "it failed" (its code -801); the device layer
// keeps the record of the call that refused (CommError.h). From that record
// this gathers what the page needs to explain it: where an absent port was
// looked for; for permission denied, the device's group, whether the user
// is in it and whether this login session already has it; for a port
// another process holds, that process, named from /proc where that can be
// seen. It reads the group database and /proc and looks at the device node,
// but it never opens the device again: the explanation is of the open that
// failed, not of a new one. The words are the wizard's (pages/OpenFailureText).
//
// ProbeOpen is for a port no failed open stands behind (--list-ports): it
// makes the driver's checks once and lets the device go, its settings
// untouched, and gives the record they leave.
#pragma once

#include <string>
#include <vector>

#include "platform/comm/CommError.h"
#include "platform/comm/PortNames.h"

namespace platform::comm {

struct OpenFailure {
    using Kind = CommError::Kind;
    // For Kind::kAbsent: where the device was looked for and not found.
    enum class Absence {
        kNotAbsent,
        kNoSuchNumber,      // no link and no serial device has the number (ports: what there is)
        kLinkLeadsNowhere,  // the port directory's link does not lead to a serial device
        kUnknownName,       // Windows knows no port of that name
        kDeviceGone,        // the device node is not there (any more)
        kNoHardware,        // the node is there, with no hardware behind it
    };

    Kind kind = Kind::kNone;
    CommError cause;     // the refusal as the failing call recorded it
    std::string label;   // "COM3", or the name as given
    std::string device;  // the device path, when the name resolved
    Absence absence = Absence::kNotAbsent;
    int number = 0;                // NoSuchNumber: the port number asked for
    std::string link;              // LinkLeadsNowhere, NoSuchNumber: the link comN
    std::string portDir;           // NoSuchNumber: the port directory (empty: none set)
    std::vector<int> ports;        // NoSuchNumber: the numbers this machine has now
    std::string group;             // PermissionDenied: the device's group
    std::string userName;          // PermissionDenied: who we run as (empty: not known)
    bool userInGroup = false;      // PermissionDenied: the user is a member...
    bool sessionHasGroup = false;  // ...and this login session already has it
    int holderPid = 0;             // Busy: the process holding it, 0 if not seen
    std::string holderName;        // Busy: its command name
    std::string systemText;        // Other: the system's own words for cause.osCode
};

// For a name as given to CreateFile ("\\.\COMn" or a path) and the record
// its open left (the port's OpenCause, GetLastCommError after CreateFile).
OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause);
OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause,
                               const PortEnvironment& env);
// For COM n (1 for COM1).
OpenFailure ExplainOpenFailure(int portNumber, const CommError& cause);

// The driver's open checks, made once and undone (see above).
CommError ProbeOpen(const std::string& name, const PortEnvironment& env);
CommError ProbeOpen(int portNumber);

}  // namespace platform::comm
