// The USB serial bridges we know by their ids: the chips users put between a
// PC and a VELKOR. One table, read by the port list (to name an adapter that
// has no port) on every platform.
//
// claimedAsBraille marks the ids the braille-display daemon's udev rules
// take on many Linux desktops: its rules match them because some braille
// displays carry the same bridge inside, so a plain cable is taken too and
// its tty vanishes a moment after it appears.
#pragma once

#include <string>

namespace platform::comm {

struct UsbBridge {
    const char* vendorId;   // four lower-case hex digits
    const char* productId;  // four lower-case hex digits
    const char* name;       // the chip, as users know it
    const char* driver;     // the Linux driver that gives it a tty
    bool claimedAsBraille;
};

// The bridge with these ids (any case), or nullptr.
const UsbBridge* FindUsbBridge(const std::string& vendorId, const std::string& productId);
// True for the drivers that give a USB device a tty (ch341, cp210x, ftdi_sio,
// pl2303, cdc_acm ...).
bool IsSerialDriver(const std::string& driver);

}  // namespace platform::comm
