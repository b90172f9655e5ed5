// A made-up machine for the port diagnostics: a temporary directory with the
// kernel's and udev's trees in their real layout (sys, proc, run/udev, dev),
// which PortEnvironment::AtRoot or VELKOR_FLASH_SYSROOT then reads.
//
//   sys/devices/pci0000:00/usb1/1-1            idVendor idProduct product ...
//   sys/devices/.../1-1/1-1:1.0                driver -> sys/bus/usb/drivers/ch341
//   sys/devices/.../1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0   (usb-serial)
//   sys/devices/.../1-1/1-1:1.0/tty/ttyACM0           (CDC ACM)
//   sys/bus/usb/devices/1-1 -> the device, 1-1:1.0 -> the interface
//   sys/class/tty/ttyUSB0 -> the tty directory, with dev "188:0"
//   dev/ttyUSB0, dev/bus/usb/001/002           links to /dev/null: character devices
//   proc/PID/comm, proc/PID/fd/N -> a path
//   run/udev/data/c188:0                       E:KEY=VALUE lines
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/comm/PortNames.h"

namespace vftest {

class FakeMachine {
public:
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    struct Adapter {
        std::string place = "1-1";  // the USB port path
        std::string vendorId;
        std::string productId;
        std::string product;
        std::string manufacturer;
        std::string serial;
        std::string driver;  // bound to the interface: "ch341", "usbfs", "" for none
        std::string tty;     // "ttyUSB0", "ttyACM0", "" for none
        int devnum = 2;      // the usbfs node is dev/bus/usb/001/<devnum>
    };
    // Returns the tty's dev path (empty without a tty).
    std::string Plug(const Adapter& adapter);
    // The usbfs node of an adapter plugged with devnum.
    std::string UsbfsNode(int devnum) const;
    void Process(int pid, const std::string& comm, const std::vector<std::string>& openFiles = {});
    // udev's record of the device major:minor ("188:0").
    void UdevRecord(const std::string& number, const std::vector<std::string>& lines);
    // The braille daemon's udev rules, installed (or masked by a link to /dev/null).
    void BrailleRules(bool masked = false);

    const std::filesystem::path& Root() const { return m_root; }
    platform::comm::PortEnvironment Env() const;

private:
    std::filesystem::path m_root;
    int m_nextMinor = 0;
};

// Sets VELKOR_FLASH_SYSROOT (and an empty port directory) for its life.
class SysrootScope {
public:
    explicit SysrootScope(const std::filesystem::path& root);
    ~SysrootScope();

private:
    std::string m_oldRoot;
    std::string m_oldPorts;
    bool m_hadRoot;
    bool m_hadPorts;
};

}  // namespace vftest
