/*
 * Turns the facts of a failed port open into sentences for the user. Explain passes them to
 * Explained, which picks the text by kind and leaves the longer cases to helpers such as Absent.
 * Explained and Absent exist twice, for Windows and for other systems, and the preprocessor keeps
 * one set. The texts are built from the OpenFailure alone: nothing is looked up again, so they
 * describe the moment at which it was filled in.
 */
#include "pages/OpenFailureText.h"

#include <cstddef>

namespace {

using platform::comm::OpenFailure;
using Kind = OpenFailure::Kind;
using Absence = OpenFailure::Absence;

// "COM3 (/dev/ttyUSB0)", or the label alone where the name led to no device.
std::string Named(const OpenFailure& why) {
    return why.device.empty() ? why.label : why.label + " (" + why.device + ")";
}

#ifdef _WIN32

// Joins the numbers in the order given: 1 and 3 become "COM1, COM3". No ports give an empty
// string, which Absent tests for.
std::string PortList(const OpenFailure& why) {
    std::string list;
    for (const int n : why.ports)
        list += (list.empty() ? "" : ", ") + std::string("COM") + std::to_string(n);
    return list;
}

std::string Absent(const OpenFailure& why) {
    // Settled first, since a list of the ports present would not help with a name that is no port
    // name.
    if (why.absence == Absence::kUnknownName)
        return why.label + " is not a port name Windows knows.";
    const std::string others = PortList(why);
    // For COM5 with ports 1 and 3 this reads "COM5 does not exist on this computer (it has COM1,
    // COM3)."; with no ports the brackets give way to a clause after a colon.
    return why.label + " does not exist on this computer" +
           (others.empty() ? std::string(": it has no serial ports now")
                           : " (it has " + others + ")") +
           ". Plug the adapter in, or choose the port Device Manager shows under "
           "\"Ports (COM & LPT)\".";
}

std::string Explained(const OpenFailure& why) {
    switch (why.kind) {
        case Kind::kNone:
            return why.label + " can be opened now; it was perhaps busy for a moment.";
        case Kind::kAbsent:
            return Absent(why);
        case Kind::kNotSerial:
            return Named(why) + " is not a serial port.";
        case Kind::kBusy:
            return why.label +
                   " is in use by another program (a terminal program, another flasher, or a "
                   "modem or sync tool). Close that program, then press Next again.";
        case Kind::kPermissionDenied:
            return "Access to " + why.label +
                   " is denied: this account may not open it. Ask the computer's "
                   "administrator, or run the wizard from an account that may.";
        // Leaves the switch for the sentence below, which passes on the system's own error text.
        case Kind::kOther:
            break;
    }
    return why.label + " cannot be opened: " + why.systemText + ".";
}

#else

// Each absence with its own remedy returns from the switch. The remaining ones share the last
// sentence, which fits a device that was there before as well as one that never was.
std::string Absent(const OpenFailure& why) {
    switch (why.absence) {
        case Absence::kLinkLeadsNowhere:
            return why.label + " is not available: " + why.link +
                   " does not lead to a serial device.";
        case Absence::kNoSuchNumber: {
            // Kept for the plural: 1 gives "1 serial port", 0 and 2 give "serial ports".
            const size_t count = why.ports.size();
            // Offers a link as a way to get the wanted number: with number 7 the user is told to
            // make a link com7 in the port directory.
            return why.label + " does not exist: this machine has " + std::to_string(count) +
                   (count == 1 ? " serial port" : " serial ports") +
                   ". Plug the adapter in, choose another port number, or make a link com" +
                   std::to_string(why.number) + " to the device in " +
                   (why.portDir.empty() ? std::string("the port directory") : why.portDir) + ".";
        }
        case Absence::kNoHardware:
            return Named(why) + " has no hardware behind it.";
        case Absence::kNotAbsent:
        case Absence::kUnknownName:
        case Absence::kDeviceGone:
            break;
    }
    return Named(why) + " does not exist (any more). Is the adapter plugged in?";
}

// Names the first obstacle that applies. Membership is tested before the session, because logging
// in again helps only a user who is already in the group. When both are in order, what is left is
// the device's own permissions.
std::string PermissionDenied(const OpenFailure& why) {
    std::string text = "Permission denied on " + Named(why) + ".";
    // The node went before its group could be read: nothing more to say.
    if (why.group.empty()) return text;
    text += " The device belongs to the group " + why.group + ".";
    if (!why.userInGroup) {
        // Without a user name the text holds a literal $USER, which the shell replaces when the
        // command is pasted.
        text += " Add yourself to it (sudo usermod -aG " + why.group + " " +
                (why.userName.empty() ? std::string("$USER") : why.userName) +
                "), then log out and back in.";
    } else if (!why.sessionHasGroup) {
        text +=
            " You are a member, but this login session started before you were added: log out "
            "and back in.";
    } else {
        text +=
            " You are in that group, yet the device does not let the group read and write it; "
            "check its permissions.";
    }
    return text;
}

std::string Busy(const OpenFailure& why) {
    std::string text = Named(why) + " is in use by another program";
    // A process id of 0 means the holder is not known; the sentence then stops at "another
    // program". With an id but no name, the word "process" takes the name's place.
    if (why.holderPid) {
        text += ": " + (why.holderName.empty() ? std::string("process") : why.holderName) +
                " (process " + std::to_string(why.holderPid) + ")";
    }
    return text + ". Close that program, then press Next again.";
}

// Uses Named rather than the bare label, so the device path appears beside the port name where it
// is known.
std::string Explained(const OpenFailure& why) {
    switch (why.kind) {
        case Kind::kNone:
            return Named(why) + " can be opened now; it was perhaps busy for a moment.";
        case Kind::kAbsent:
            return Absent(why);
        case Kind::kNotSerial:
            return Named(why) + " is not a serial device.";
        case Kind::kPermissionDenied:
            return PermissionDenied(why);
        case Kind::kBusy:
            return Busy(why);
        case Kind::kOther:
            break;
    }
    return Named(why) + " cannot be opened: " + why.systemText + ".";
}

#endif

}  // namespace

// Each build holds exactly one Explained, so callers need no platform test.
std::string OpenFailureText::Explain(const OpenFailure& why) { return Explained(why); }
