/*
 * Lays out plain files and symbolic links under one temporary root so that port diagnostics can
 * read them as a Linux system. Plug writes the device, interface, driver and tty entries and ties
 * them together with links. Process, UdevRecord and BrailleRules add what surrounds them. Env
 * hands the root over directly, while SysrootScope hands it over through environment variables and
 * puts the old values back afterwards.
 */
#include "FakeMachine.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace vftest {

namespace {

// Creates the missing parent directories and truncates, so a second write to the same path
// replaces the text.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// create_symlink throws when the link already exists, so a place or a tty name can be plugged just
// once per machine. The target need not exist.
void Link(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

}  // namespace

FakeMachine::FakeMachine() {
    // mkdtemp fills in the X characters in place, which is why this is a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vf-machine-XXXXXX";
    if (::mkdtemp(pattern)) m_root = pattern;
    for (const char* dir : {"sys/bus/usb/devices", "sys/class/tty", "proc", "run/udev/data", "dev"})
        fs::create_directories(m_root / dir);
}

FakeMachine::~FakeMachine() {
    // The error_code overload reports failure without throwing, as a destructor must. remove_all
    // deletes links themselves, not what they point to, so /dev/null is untouched.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

platform::comm::PortEnvironment FakeMachine::Env() const {
    return platform::comm::PortEnvironment::AtRoot(m_root.string());
}

std::string FakeMachine::UsbfsNode(int devnum) const {
    char name[16];
    // Padded to three digits as usbfs does: devnum 2 gives "002".
    std::snprintf(name, sizeof name, "%03d", devnum);
    return (m_root / "dev/bus/usb/001" / name).string();
}

std::string FakeMachine::Plug(const Adapter& a) {
    const fs::path device = m_root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / a.place;
    Write(device / "idVendor", a.vendorId + "\n");
    Write(device / "idProduct", a.productId + "\n");
    // An empty string leaves the file out altogether, as the kernel does for a device without that
    // descriptor string.
    if (!a.product.empty()) Write(device / "product", a.product + "\n");
    if (!a.manufacturer.empty()) Write(device / "manufacturer", a.manufacturer + "\n");
    if (!a.serial.empty()) Write(device / "serial", a.serial + "\n");
    Write(device / "busnum", "1\n");
    Write(device / "devnum", std::to_string(a.devnum) + "\n");
    Link(device, m_root / "sys/bus/usb/devices" / a.place);
    const std::string interfaceName = a.place + ":1.0";
    const fs::path interface = device / interfaceName;
    fs::create_directories(interface);
    Link(interface, m_root / "sys/bus/usb/devices" / interfaceName);
    if (!a.driver.empty()) {
        const fs::path driver = m_root / "sys/bus/usb/drivers" / a.driver;
        fs::create_directories(driver);
        Link(driver, interface / "driver");
    }
    if (!fs::exists(m_root / "dev/bus/usb/001")) fs::create_directories(m_root / "dev/bus/usb/001");
    // Two adapters may carry the same devnum; the check keeps the second Link from throwing.
    if (!fs::exists(UsbfsNode(a.devnum))) Link("/dev/null", UsbfsNode(a.devnum));
    if (a.tty.empty()) return {};
    // Only the prefix decides. "ttyACM0" lands in interface/tty/ttyACM0 with major 166, "ttyUSB0"
    // in interface/ttyUSB0/tty/ttyUSB0 with major 188.
    const bool acm = a.tty.rfind("ttyACM", 0) == 0;
    const fs::path ttyDir = acm ? interface / "tty" / a.tty : interface / a.tty / "tty" / a.tty;
    const int major = acm ? 166 : 188;
    // The minor counts plugged ttys of both kinds, not the digit in the name: ttyUSB0 and then
    // ttyACM0 become 188:0 and 166:1. A matching UdevRecord needs these numbers.
    Write(ttyDir / "dev", std::to_string(major) + ":" + std::to_string(m_nextMinor++) + "\n");
    Link(acm ? interface : interface / a.tty, ttyDir / "device");
    Link(ttyDir, m_root / "sys/class/tty" / a.tty);
    const fs::path node = m_root / "dev" / a.tty;
    Link("/dev/null", node);
    return node.string();
}

void FakeMachine::Process(int pid, const std::string& comm,
                          const std::vector<std::string>& openFiles) {
    const fs::path dir = m_root / "proc" / std::to_string(pid);
    Write(dir / "comm", comm + "\n");
    fs::create_directories(dir / "fd");
    // Numbering starts at 3 because 0 to 2 are the standard streams.
    int fd = 3;
    for (const std::string& file : openFiles) Link(file, dir / "fd" / std::to_string(fd++));
}

void FakeMachine::UdevRecord(const std::string& number, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    Write(m_root / "run/udev/data" / ("c" + number), text);
}

void FakeMachine::BrailleRules(bool masked) {
    const fs::path rules = m_root / "usr/lib/udev/rules.d/85-brltty.rules";
    if (masked) {
        // udev treats a rules file linked to /dev/null as disabled. Choose one form per machine,
        // since this link cannot be made over rules already written.
        Link("/dev/null", rules);
    } else {
        Write(rules, "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"\n");
    }
}

SysrootScope::SysrootScope(const fs::path& root) {
    const char* oldRoot = std::getenv("VELKOR_FLASH_SYSROOT");
    const char* oldPorts = std::getenv("VELKOR_FLASH_PORTS");
    // An unset variable and an empty one are different states, so presence is kept apart from the
    // text. The text is copied because setenv may invalidate the pointers from getenv.
    m_hadRoot = oldRoot != nullptr;
    m_hadPorts = oldPorts != nullptr;
    if (oldRoot) m_oldRoot = oldRoot;
    if (oldPorts) m_oldPorts = oldPorts;
    ::setenv("VELKOR_FLASH_SYSROOT", root.c_str(), 1);
    ::setenv("VELKOR_FLASH_PORTS", (root / "ports").c_str(), 1);
}

SysrootScope::~SysrootScope() {
    if (m_hadRoot)
        ::setenv("VELKOR_FLASH_SYSROOT", m_oldRoot.c_str(), 1);
    else
        ::unsetenv("VELKOR_FLASH_SYSROOT");
    if (m_hadPorts)
        ::setenv("VELKOR_FLASH_PORTS", m_oldPorts.c_str(), 1);
    else
        ::unsetenv("VELKOR_FLASH_PORTS");
}

}  // namespace vftest
