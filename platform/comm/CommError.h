// CommError: why a call of the serial device layer failed, kept whole.
//
// GetLastError() gives the layer's own code (ERROR_*), and the port driver
// turns most of those into its general failure. What the user needs to hear
// is lost on that way, so the failing call leaves this record beside the
// code: what kind of trouble it is, which system call said so, and the
// system's own number for it (errno on POSIX, GetLastError on Windows). The
// port keeps the record of its failed open, and the page that explains the
// failure reads the device's state from it instead of trying the device
// again.
#pragma once

#include <cstdint>
#include <string>

namespace platform::comm {

struct CommError {
    enum class Kind {
        kNone,              // nothing failed
        kAbsent,            // no device behind the name (any more)
        kNotSerial,         // a device, but not a serial line
        kPermissionDenied,  // this user may not open it
        kBusy,              // another program holds it
        kOther,             // anything else: see call and osCode
    };

    Kind kind = Kind::kNone;
    uint32_t code = 0;      // the layer's ERROR_* that GetLastError() gave with it
    const char* call = "";  // the system call that failed ("open", "flock", "CreateFileW")
    int osCode = 0;         // its errno or Windows error; 0 where no system call failed
    std::string device;     // the device it was made on; empty when the name led to none
};

}  // namespace platform::comm
