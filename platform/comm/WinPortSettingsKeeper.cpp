// PortSettingsKeeper on Windows: a port has one handle at a time, so its
// state is read through a handle of its own before the port driver opens
// it, and written through another once the driver has closed it.
#include <cstring>

#include "platform/comm/PortNames.h"
#include "platform/comm/PortSettingsKeeper.h"
#include "platform/win/WinText.h"

namespace platform::comm {

namespace {

struct State {
    ::DCB dcb;
    ::COMMTIMEOUTS timeouts;
    DWORD mask;
};

HANDLE OpenPort(const std::string& device, DWORD* error) {
    const HANDLE h = ::CreateFileW(win::Wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) *error = ::GetLastError();
    return h;
}

}  // namespace

PortSettingsKeeper::~PortSettingsKeeper() { Forget(); }

PortSettingsKeeper::Taken PortSettingsKeeper::Take(int portNumber) {
    static_assert(sizeof(State) <= sizeof m_state);
    using Kind = CommError::Kind;
    Forget();
    m_cause = CommError{};
    auto refused = [this](Taken taken, Kind kind, const char* call, DWORD e) {
        m_cause.kind = kind;
        m_cause.call = call;
        m_cause.osCode = static_cast<int>(e);
        m_cause.device = m_device;
        return taken;
    };
    const std::optional<std::string> device =
        ResolveDeviceName("\\\\.\\COM" + std::to_string(portNumber));
    if (!device) return refused(Taken::kNotSerial, Kind::kAbsent, "ResolveDeviceName", 0);
    m_device = *device;
    DWORD error = 0;
    const HANDLE h = OpenPort(m_device, &error);
    if (h == INVALID_HANDLE_VALUE) {
        // Windows says "access denied" for a port another program has open.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return refused(Taken::kHeld, Kind::kBusy, "CreateFileW", error);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return refused(Taken::kNotSerial, Kind::kAbsent, "CreateFileW", error);
        return refused(Taken::kFailed, Kind::kOther, "CreateFileW", error);
    }
    State state{};
    state.dcb.DCBlength = sizeof state.dcb;
    const bool read = ::GetCommState(h, &state.dcb) && ::GetCommTimeouts(h, &state.timeouts) &&
                      ::GetCommMask(h, &state.mask);
    const DWORD readError = read ? 0 : ::GetLastError();
    ::CloseHandle(h);
    if (!read) return refused(Taken::kNotSerial, Kind::kNotSerial, "GetCommState", readError);
    std::memcpy(m_state, &state, sizeof state);
    m_taken = true;
    return Taken::kKept;
}

bool PortSettingsKeeper::PutBack() {
    if (!m_taken) return false;
    m_taken = false;
    State state{};
    std::memcpy(&state, m_state, sizeof state);
    DWORD error = 0;
    const HANDLE h = OpenPort(m_device, &error);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool written = ::SetCommState(h, &state.dcb) && ::SetCommTimeouts(h, &state.timeouts) &&
                         ::SetCommMask(h, state.mask);
    ::CloseHandle(h);
    return written;
}

void PortSettingsKeeper::Forget() { m_taken = false; }

}  // namespace platform::comm
