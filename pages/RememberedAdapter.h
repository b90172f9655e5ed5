// The serial adapter of the last confirmed flash, kept between runs, so the
// port page can start at it whatever COM number it has today (a USB
// adapter's number changes with the socket and with what else is plugged in).
//
// Principles of operation:
//  - What is kept is the adapter's identity, never its number: a USB
//    adapter's vendor, product and serial number; one without a serial
//    number (many CH340s) by its vendor, product and the USB socket it was
//    in, which is said wherever it is shown; else its /dev/serial/by-id
//    name; a UART of the computer's own by its device; on Windows the
//    device instance. A pseudo-terminal, or a port without any of these, is
//    not kept: there is nothing that would find it again.
//  - With the identity, the speed of that flash.
//  - It is written only after the VELKOR confirmed a flash, to the settings
//    file "adapter" (platform/file/SettingsFile.h). A missing or unreadable
//    file is no adapter; a failed write changes nothing else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/comm/PortNames.h"

class RememberedAdapter {
public:
    enum class By {
        kNone,
        kSerial,    // USB vendor, product and serial number
        kSocket,    // USB vendor and product, and the socket it was plugged into
        kById,      // the /dev/serial/by-id name
        kDevice,    // a UART of the computer's own: its device
        kInstance,  // Windows: the device instance (bySocket when Windows made it from the socket)
    };

    struct Identity {
        By by = By::kNone;
        std::string vendorId;
        std::string productId;
        std::string serial;
        std::string place;  // USB port path, or the Windows device instance
        std::string byId;
        std::string device;
        std::string name;  // the adapter in the words of its maker, for the user
        // Known only by where it is plugged in: plugged in elsewhere it is
        // not found.
        bool BySocket() const;
    };

    struct Kept {
        Identity identity;
        int speed = 0;  // 19200 or 38400; 0: not kept
    };

    static constexpr const char* kFileName = "adapter";

    // What would find this port's adapter again; By::kNone when nothing would.
    static Identity IdentityOf(const platform::comm::PortInfo& port);
    static bool Matches(const Identity& identity, const platform::comm::PortInfo& port);

    // The adapter of the last confirmed flash; nullopt when none is kept.
    static std::optional<Kept> Load();
    // Keeps this port's adapter and the speed; false (and *error) when the
    // port has no identity or the file was not written.
    static bool Keep(const platform::comm::PortInfo& port, int speed, std::string* error);
    // After the VELKOR confirmed the flash: keeps the adapter of this run's
    // port (as the run record has it) and speed (g_baudRate). Best effort: it only helps the
    // next run.
    static void KeepFlashPort();

    // The COM number of the kept adapter among these ports; 0 when absent.
    static int NumberIn(const std::vector<platform::comm::PortInfo>& ports, const Kept& kept);

    // The port list's mark for it: "used last time", and how it is known
    // when that is by its socket.
    static std::string Mark(const Identity& identity);
    // The adapter in a few words: its name, ids and serial number, or the
    // socket it is known by.
    static std::string Describe(const Identity& identity);
};
