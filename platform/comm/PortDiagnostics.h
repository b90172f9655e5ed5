// Why a serial adapter that is plugged in has no port, and whether another
// program is about to use the port: the facts the port page and --list-ports
// explain (the words are the system's, not this layer's).
//
// Linux, principles of operation:
//  - A USB device under sys/bus/usb/devices is a serial bridge when its ids
//    are in the bridge table or a serial driver has one of its interfaces.
//    It is stranded when none of its interfaces has a tty child: then its
//    interface's driver link says why. usbfs: a program claimed it through
//    /dev/bus/usb (the braille daemon does, and so do flashing tools); no
//    driver: nothing took it, or the braille daemon let go of it after its
//    rules had the kernel's driver unbound.
//  - The braille daemon counts as present when a process of its name runs or
//    its udev rules are installed (a rules file masked by a link to
//    /dev/null is not).
//  - ModemManager runs when a process of its name does; it leaves a port
//    alone when udev's record of the port (run/udev/data/cMAJOR:MINOR) has
//    ID_MM_DEVICE_IGNORE=1 (or ID_MM_PORT_IGNORE=1). It probes ports that
//    have just appeared, so the age of the device node is given too.
//  - Every tree is the environment's (VELKOR_FLASH_SYSROOT), so tests build
//    made-up machines; the real tree is read the same way.
//
// Windows: a USB device whose driver is missing or failed (the setup API's
// problem code) is stranded with its hardware id; ModemManager does not exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/comm/PortNames.h"

namespace platform::comm {

struct StrandedAdapter {
    enum class Why {
        kBraille,       // the braille display daemon took it
        kNoDriver,      // no driver has it
        kUsbfs,         // a program claimed it through usbfs
        kDriverFailed,  // Windows: the driver is missing or failed to start
    };
    Why why = Why::kNoDriver;
    std::string place;  // "1-1" (Linux), the device instance id (Windows)
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string bridge;          // the chip, from the bridge table; empty if unknown
    std::string expectedDriver;  // the Linux driver that would give it a tty
    int holderPid = 0;           // who claimed it through usbfs, 0 if not seen
    std::string holderName;
    int braillePid = 0;        // the braille daemon's process, 0 if none runs
    std::string brailleRules;  // its rules file, when installed
    std::string hardwareId;    // Windows
    uint32_t problemCode = 0;  // Windows: CM_PROB_*
};

std::vector<StrandedAdapter> FindStrandedAdapters(const PortEnvironment& env);
std::vector<StrandedAdapter> FindStrandedAdapters();
// The folders where USB devices get their nodes (dev/bus/usb/001 ...): an
// adapter that gets no tty still makes one there, so a page that lists
// adapters watches them too. Empty where there are none.
std::vector<std::string> UsbNodeDirs(const PortEnvironment& env);

struct ModemManagerWatch {
    int pid = 0;           // its process; 0: not running
    bool ignored = false;  // udev marked the port for it to leave alone
    bool recordFound = false;
    int64_t ageMs = -1;  // how long the device node has existed; -1: unknown

    bool Running() const { return pid != 0; }
    // It may open the port and send AT commands.
    bool Probes() const { return pid != 0 && !ignored; }
};

// For the device at devicePath (links followed).
ModemManagerWatch WatchModemManager(const std::string& devicePath, const PortEnvironment& env);
ModemManagerWatch WatchModemManager(const std::string& devicePath);

}  // namespace platform::comm
