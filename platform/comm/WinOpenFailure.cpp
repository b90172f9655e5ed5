// Why a COM port could not be opened, in the terms Windows gives.
//
// Windows keeps a serial port for one program at a time and tells a second
// one "access denied", not "busy": so ERROR_ACCESS_DENIED on a port that
// exists is taken for "in use by another program" first. Which program
// holds it is not something Windows says without administrator tools, so
// no holder is named. Nothing here opens the port: the record of the open
// that failed says what it said.
#include <string>
#include <vector>

#include "platform/comm/CommDevice.h"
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

CommError Refusal(CommError::Kind kind, uint32_t code, const char* call, DWORD e,
                  const std::string& device) {
    CommError error;
    error.kind = kind;
    error.code = code;
    error.call = call;
    error.osCode = static_cast<int>(e);
    error.device = device;
    return error;
}

}  // namespace

OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause,
                               const PortEnvironment& env) {
    using Kind = OpenFailure::Kind;
    OpenFailure f;
    f.kind = cause.kind;
    f.cause = cause;
    f.label = PortLabel(name);
    const std::optional<std::string> path = ResolveDeviceName(name);
    f.device = !cause.device.empty() ? cause.device : path.value_or(std::string());
    switch (cause.kind) {
        case Kind::kNone:
        case Kind::kNotSerial:
        case Kind::kBusy:
            break;
        case Kind::kAbsent:
            if (!path) {
                f.absence = OpenFailure::Absence::kUnknownName;
                break;
            }
            f.absence = OpenFailure::Absence::kNoSuchNumber;
            if (const std::optional<int> n = ParsePortName(name)) f.number = *n;
            for (const PortInfo& p : ListPorts(env, 256)) f.ports.push_back(p.number);
            break;
        case Kind::kPermissionDenied: {
            // A port Windows lists that this account may not open is one
            // another program has open.
            const std::optional<int> n = ParsePortName(name);
            if (n && ResolvePort(*n, env)) f.kind = Kind::kBusy;
            break;
        }
        case Kind::kOther:
            f.systemText = cause.osCode != 0 ? SystemText(static_cast<DWORD>(cause.osCode))
                                             : "error " + std::to_string(cause.code);
            break;
    }
    return f;
}

OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause) {
    return ExplainOpenFailure(name, cause, PortEnvironment::Default());
}

OpenFailure ExplainOpenFailure(int portNumber, const CommError& cause) {
    return ExplainOpenFailure("\\\\.\\COM" + std::to_string(portNumber), cause);
}

CommError ProbeOpen(const std::string& name, const PortEnvironment& /*env*/) {
    using Kind = CommError::Kind;
    const std::optional<std::string> path = ResolveDeviceName(name);
    if (!path) return Refusal(Kind::kAbsent, ERROR_FILE_NOT_FOUND, "ResolveDeviceName", 0, "");
    const HANDLE h = ::CreateFileW(Wide(*path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        switch (e) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_UNIT:
            case ERROR_DEV_NOT_EXIST:
                return Refusal(Kind::kAbsent, ERROR_FILE_NOT_FOUND, "CreateFileW", e, *path);
            case ERROR_ACCESS_DENIED:
                return Refusal(Kind::kPermissionDenied, ERROR_ACCESS_DENIED, "CreateFileW", e,
                               *path);
            case ERROR_SHARING_VIOLATION:
                return Refusal(Kind::kBusy, ERROR_SHARING_VIOLATION, "CreateFileW", e, *path);
            default:
                return Refusal(Kind::kOther, ERROR_GEN_FAILURE, "CreateFileW", e, *path);
        }
    }
    ::DCB state{};
    state.DCBlength = sizeof state;
    const bool serial = ::GetFileType(h) == FILE_TYPE_CHAR && ::GetCommState(h, &state);
    ::CloseHandle(h);
    if (!serial) return Refusal(Kind::kNotSerial, ERROR_FILE_NOT_FOUND, "GetCommState", 0, *path);
    CommError free;
    free.device = *path;
    return free;
}

CommError ProbeOpen(int portNumber) {
    return ProbeOpen("\\\\.\\COM" + std::to_string(portNumber), PortEnvironment::Default());
}

}  // namespace platform::comm
