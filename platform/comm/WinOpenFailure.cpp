// Why a COM port could not be opened, in the terms Windows gives.
//
// Windows keeps a serial port for one program at a time and tells a second
// one "access denied", not "busy": so ERROR_ACCESS_DENIED on a port that
// exists is explained as "in use by another program" first. Which program
// holds it is not something Windows says without administrator tools, so
// the text names the usual suspects instead.
#include <string>
#include <vector>

#include "platform/comm/OpenFailure.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace platform::comm {

namespace {

using win::SystemText;
using win::Wide;

// Any spelling that ParsePortName accepts is shown in the one form COMn; any other name appears in
// the message just as it was given.
std::string PortLabel(const std::string& name) {
    if (const std::optional<int> n = ParsePortName(name)) return "COM" + std::to_string(*n);
    return name;
}

// Ports 3 and 7 give "COM3, COM7". With no ports the result is empty, which the caller tests for
// to choose its wording.
std::string PortList(const PortEnvironment& env) {
    std::string list;
    for (const PortInfo& p : ListPorts(env, 256)) {
        list += (list.empty() ? "" : ", ") + std::string("COM") + std::to_string(p.number);
    }
    return list;
}

}  // namespace

// Finds the reason by trying the open again, so the answer describes the port now and not at the
// earlier failure. The device field stays unset when the name does not resolve.
OpenFailure ExplainOpenFailure(const std::string& name, const PortEnvironment& env) {
    OpenFailure f;
    const std::string label = PortLabel(name);
    const std::optional<std::string> path = ResolveDeviceName(name);
    if (!path) {
        f.kind = OpenFailure::Kind::Absent;
        f.text = label + " is not a port name Windows knows.";
        return f;
    }
    f.device = *path;

    // Share mode 0 asks for the port exclusively, so a port held elsewhere fails here too. While
    // this handle is open, the probe itself keeps others out.
    const HANDLE h = ::CreateFileW(Wide(f.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken before the lookups and text building below, whose own system calls could overwrite
        // it.
        const DWORD e = ::GetLastError();
        // The number is dereferenced only after the first test has shown there is one.
        const bool listed = ParsePortName(name) && ResolvePort(*ParsePortName(name), env);
        switch (e) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_UNIT:
            case ERROR_DEV_NOT_EXIST: {
                f.kind = OpenFailure::Kind::Absent;
                const std::string others = PortList(env);
                f.text = label + " does not exist on this computer" +
                         (others.empty() ? std::string(": it has no serial ports now")
                                         : " (it has " + others + ")") +
                         ". Plug the adapter in, or choose the port Device Manager shows under "
                         "\"Ports (COM & LPT)\".";
                break;
            }
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
                // A sharing violation itself proves that someone has the port open. Access denied
                // counts as busy only for a listed port: COM5 in the list gives Busy, the same
                // error on an unlisted name gives PermissionDenied.
                if (listed || e == ERROR_SHARING_VIOLATION) {
                    f.kind = OpenFailure::Kind::Busy;
                    f.text = label +
                             " is in use by another program (a terminal program, another "
                             "flasher, or a modem or sync tool). Close that program, then press "
                             "Next again.";
                } else {
                    f.kind = OpenFailure::Kind::PermissionDenied;
                    f.text = "Access to " + label +
                             " is denied: this account may not open it. Ask the computer's "
                             "administrator, or run the wizard from an account that may.";
                }
                break;
            default:
                f.kind = OpenFailure::Kind::Other;
                f.text = label + " cannot be opened: " + SystemText(e) + ".";
                break;
        }
        return f;
    }
    ::DCB state{};
    state.DCBlength = sizeof state;
    // A disk file fails the first test; a character device that is no serial port, such as NUL,
    // fails the second. Only the success of GetCommState matters, the settings it reads are not
    // used.
    const bool serial = ::GetFileType(h) == FILE_TYPE_CHAR && ::GetCommState(h, &state);
    ::CloseHandle(h);
    // The handle is already closed here, so neither return below leaves the port occupied.
    if (!serial) {
        f.kind = OpenFailure::Kind::NotSerial;
        f.text = label + " (" + f.device + ") is not a serial port.";
        return f;
    }
    // Kind None still carries a text, since the caller came here after a failure and has something
    // to show.
    f.kind = OpenFailure::Kind::None;
    f.text = label + " can be opened now; it was perhaps busy for a moment.";
    return f;
}

OpenFailure ExplainOpenFailure(const std::string& name) {
    return ExplainOpenFailure(name, PortEnvironment::Default());
}

// Port 12 becomes "\\.\COM12" and then takes the same path as a name.
OpenFailure ExplainOpenFailure(int portNumber) {
    return ExplainOpenFailure("\\\\.\\COM" + std::to_string(portNumber));
}

}  // namespace platform::comm
