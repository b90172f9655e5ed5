// What a serial port was set to before the wizard listened on it, so that a
// port it listened on and did not keep is left exactly as it was found.
//
// Principles of operation (POSIX):
//  - Take() opens the device a first time, without the wizard's lock, and
//    keeps that descriptor to the end. The wizard's own open and close come
//    and go inside it, so neither is the device's first open or last close:
//    the line is not hung up in between (a modem line that drops and comes
//    back is what restarts many boards).
//  - It tells a port that another program holds (its lock, or the exclusive
//    flag) from a free one before the wizard opens it at all.
//  - The settings are the kernel's whole record of the line (flags, control
//    characters and both speeds, whatever rate they are).
//  - PutBack() writes them back through that descriptor, once the wizard's
//    own descriptor is closed, and closes it: the port ends as it was found,
//    and its last close is the one it would have had anyway.
//  - Forget() is for the port the flash goes on with: it closes the extra
//    descriptor and puts nothing back.
//
// Windows opens a port for one handle at a time: Take() opens it, reads its
// state (the DCB, the time-outs, the event mask) and closes it again, and
// PutBack() opens it once more to write them.
#pragma once

#include <string>

#include "platform/comm/CommError.h"

#ifndef _WIN32
#include "platform/comm/Termios2.h"
#endif

namespace platform::comm {

class PortSettingsKeeper {
public:
    enum class Taken {
        kKept,       // free, and its settings are kept
        kHeld,       // another program has it
        kNotSerial,  // no such device, or not a serial line
        kFailed,     // it would not open (permission, ...): the port driver's open says why
    };

    PortSettingsKeeper() = default;
    ~PortSettingsKeeper();  // forgets what it kept
    PortSettingsKeeper(const PortSettingsKeeper&) = delete;
    PortSettingsKeeper& operator=(const PortSettingsKeeper&) = delete;

    // COM n, found as the port driver's open finds it.
    Taken Take(int portNumber);
    // The settings as taken; false when they could not be written (the
    // device went away). Nothing is kept afterwards.
    bool PutBack();
    void Forget();

    bool Holding() const { return m_taken; }
    // The device the number stood for when it was taken.
    const std::string& Device() const { return m_device; }
    // Why the last Take kept nothing: the refusing call's record (kind None
    // after a Take that kept the settings).
    const CommError& Cause() const { return m_cause; }

private:
    std::string m_device;
    CommError m_cause;
    bool m_taken = false;
#ifdef _WIN32
    // The DCB, the time-outs and the event mask, as the system gave them.
    alignas(8) unsigned char m_state[128] = {};
#else
    int m_fd = -1;
    KernelLineSettings m_settings;
#endif
};

}  // namespace platform::comm
