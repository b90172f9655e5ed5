// Which device COM n is on this machine.
//
// Principles of operation:
//  - A link named comN (com1, com2, ...) in the port directory wins: the
//    directory is $VELKOR_FLASH_PORTS, else $XDG_CONFIG_HOME/velkor-flash/ports,
//    else ~/.config/velkor-flash/ports. The link is followed only when it ends
//    at a character device; anything else there makes COM n absent (it does
//    not fall back to the enumeration: the user meant that link).
//  - Without a link, COM n is the n-th serial device of a stable enumeration
//    of /sys/class/tty: USB adapters first (ttyACM, ttyUSB, ... by name, in
//    natural order), then native UARTs that have hardware behind them (a
//    legacy ttyS only when the kernel found a UART at its address).
//  - A device path named for this run (the command line's --port) can be
//    bound to COM n: it wins over links and the enumeration, and is opened
//    as it is (if it is no serial device, opening it says so).
//  - VELKOR_FLASH_SYSROOT=DIR makes every kernel and udev tree the program
//    reads (sys, proc, run/udev, dev) the one under DIR, so a made-up tree
//    can stand for a machine with adapters that are not plugged in.
//  - Names come from the kernel's directories and the user's own links, and
//    are used only as paths: nothing read here reaches a shell or a format
//    string. Text read from sysfs is reduced to printable ASCII and cut short.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::comm {

// Where to look. Tests point these at temporary trees; Default() reads the
// environment as described above.
struct PortEnvironment {
    std::string portDir;  // the comN links
    std::string sysClassTty = "/sys/class/tty";
    std::string devDir = "/dev";
    std::string byIdDir = "/dev/serial/by-id";
    std::string sysDir = "/sys";        // sysfs: bus/usb/devices, class/tty
    std::string procDir = "/proc";      // processes: comm, fd/*
    std::string udevDir = "/run/udev";  // udev's database: data/cMAJOR:MINOR
    std::string rulesRoot;              // prefix of the udev rules directories

    static PortEnvironment Default();
    // The kernel's and udev's trees under root ("" or "/" for the real ones);
    // portDir stays empty.
    static PortEnvironment AtRoot(const std::string& root);
};

struct PortInfo {
    int number = 0;           // n of COM n
    std::string path;         // the device node, links followed
    std::string link;         // the comN link it came from, or empty
    std::string description;  // one line for the port page
    std::string vendorId;     // USB idVendor / idProduct (hex), maker, product, serial
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string byId;  // name under /dev/serial/by-id, if any
    // Where the adapter is plugged in: its USB port path ("1-1.4") on
    // Linux, its device instance id on Windows; empty when not known.
    std::string place;
    bool native = false;  // a UART of the computer's own (not USB, not a pseudo-terminal)
    bool bound = false;   // by BindPort
};

// COM n stands for this device path from now on, in this process (interface
// thread and workers alike). An empty path undoes the binding.
void BindPort(int number, const std::string& path);
void ClearPortBindings();
// The COM numbers bound now, in order.
std::vector<int> BoundPortNumbers();
// The path bound to COM n, if any.
std::optional<std::string> BoundPort(int number);
// The path with links followed, or the path itself when it does not resolve.
std::string CanonicalPath(const std::string& path);

// " (USB 0403:6001), serial A12BC3" behind an adapter's name; empty parts
// are left out.
std::string UsbIdsText(const std::string& vendorId, const std::string& productId,
                       const std::string& serial);

// "\\.\COMn" (also "COMn", any case) -> n; nullopt for anything else.
std::optional<int> ParsePortName(const std::string& name);

// The device path COM n resolves to, or nullopt when there is none.
std::optional<std::string> ResolvePort(int number, const PortEnvironment& env);
std::optional<std::string> ResolvePort(int number);

// The device a name given to CreateFile stands for: "\\.\COMn" resolves as
// above; any other name is taken as a path and must be a character device.
std::optional<std::string> ResolveDeviceName(const std::string& name);

// Every COM number that resolves, 1 to maxNumber, in order, with what is
// known about the device behind it (a bound path only when it is a
// character device).
std::vector<PortInfo> ListPorts(const PortEnvironment& env, int maxNumber = 35);
std::vector<PortInfo> ListPorts(int maxNumber = 35);

// The enumerated serial devices (no links), in COM order: /dev paths.
std::vector<std::string> EnumerateSerialDevices(const PortEnvironment& env);

}  // namespace platform::comm
