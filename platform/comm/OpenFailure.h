// Why a serial device could not be opened, in terms a user can act on.
//
// The port driver only knows "it failed" (its code -801). The port page can
// add this explanation beside its own message: the port is absent; or
// permission is denied, with the device's group, whether the user is in it
// and whether this login session already has it ("log out and back in"); or
// another process holds it, named from /proc where that can be seen.
//
// The facts are read again when asked for, so call it right after the
// failed open.
#pragma once

#include <string>

#include "platform/comm/PortNames.h"

namespace platform::comm {

struct OpenFailure {
    enum class Kind { None, Absent, NotSerial, PermissionDenied, Busy, Other };

    Kind kind = Kind::None;
    std::string device;            // the device path, when the name resolved
    std::string group;             // PermissionDenied: the device's group
    bool userInGroup = false;      // PermissionDenied: the user is a member...
    bool sessionHasGroup = false;  // ...and this login session already has it
    int holderPid = 0;             // Busy: the process holding it, 0 if not seen
    std::string holderName;        // Busy: its command name
    std::string text;              // the explanation, one or more lines
};

// For a name as given to CreateFile ("\\.\COMn" or a path).
OpenFailure ExplainOpenFailure(const std::string& name);
OpenFailure ExplainOpenFailure(const std::string& name, const PortEnvironment& env);
// For COM n (1 for COM1).
OpenFailure ExplainOpenFailure(int portNumber);

}  // namespace platform::comm
