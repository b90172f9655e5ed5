/*
 * Turns a COM number into a Linux device path and gathers what is known about the device behind
 * it. ResolvePort asks in a fixed order: a path bound for this run, then a comN link, then the
 * position in EnumerateSerialDevices. ListPorts walks the numbers in the same order and has
 * Describe fill in the USB ids and the one-line text, so a change of precedence must be made in
 * both. The links and the device list are looked up again on each call.
 */
#include "platform/comm/PortNames.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/comm/SysfsFiles.h"

namespace platform::comm {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// HOME wins; the password database is asked only when it is unset or empty. getpwuid_r reports a
// missing entry as success with a null result, hence the test of found.
std::string HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// ttyUSB2 < ttyUSB10: letters first, then the number as a number.
bool NaturalLess(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        const std::string digits = s.substr(i);
        // "ttyUSB10" becomes ("ttyUSB", 10) and "ttyUSB2" becomes ("ttyUSB", 2), so 2 sorts before
        // 10, which plain text order would reverse. More than nine digits count as 0, which keeps
        // stoul from overflowing.
        const unsigned long n = digits.empty() || digits.size() > 9 ? 0 : std::stoul(digits);
        return std::make_pair(s.substr(0, i), n);
    };
    const auto sa = split(a);
    const auto sb = split(b);
    if (sa != sb) return sa < sb;
    // Equal pairs, as from ttyS1 and ttyS01, fall back to text order so that two different names
    // never compare as equal.
    return a < b;
}

// kNone lets the caller go on to the enumeration; kRefused means a link is there but unusable, and
// the number stays absent.
enum class LinkState { kNone, kValid, kRefused };

LinkState ResolveLink(const PortEnvironment& env, int number, std::string* target,
                      std::string* linkPath) {
    if (env.portDir.empty()) return LinkState::kNone;
    const std::string link = env.portDir + "/com" + std::to_string(number);
    if (!SysfsFiles::Exists(link)) return LinkState::kNone;
    if (linkPath) *linkPath = link;
    // Followed only to a character device; anything else (a file, a
    // directory, a dangling link) leaves the port absent.
    const std::optional<std::string> real = SysfsFiles::RealPath(link);
    if (!real || !IsCharDevice(*real)) return LinkState::kRefused;
    *target = *real;
    return LinkState::kValid;
}

// The subsystem link settles the usual cases: usb-serial for ttyUSB, usb for ttyACM. Otherwise a
// resolved device path that runs through a USB bus directory, such as /usb1, decides.
bool IsUsb(const std::string& ttyDir) {
    const std::optional<std::string> subsystem = SysfsFiles::RealPath(ttyDir + "/device/subsystem");
    if (subsystem) {
        const std::string name = SysfsFiles::BaseName(*subsystem);
        if (name == "usb" || name == "usb-serial") return true;
    }
    const std::optional<std::string> device = SysfsFiles::RealPath(ttyDir + "/device");
    return device && device->find("/usb") != std::string::npos;
}

// A legacy ttyS is listed only when the kernel found a UART at its address
// (its type is not 0, "unknown"); the eight or thirty-two that exist on
// every PC otherwise would crowd the list.
bool HasHardware(const std::string& ttyDir, const std::string& name) {
    // Only ttyS followed by a digit is tested further; ttyUSB0 and ttySAC0 pass at once.
    if (name.rfind("ttyS", 0) != 0 || name.size() < 5 ||
        !std::isdigit(static_cast<unsigned char>(name[4])))
        return true;
    const std::string type = SysfsFiles::Attribute(ttyDir + "/type");
    return !type.empty() && type != "0";
}

// For ttyUSB0 the walk starts at .../1-1/1-1:1.0/ttyUSB0 and finds idVendor two levels up, in 1-1,
// whose name becomes the place. It tries at most six directories; if none has the ids, info is
// left as it was.
void DescribeUsb(const std::string& ttyDir, PortInfo* info) {
    std::optional<std::string> dir = SysfsFiles::RealPath(ttyDir + "/device");
    // Up from the interface to the USB device that carries the ids.
    for (int depth = 0; dir && depth < 6; ++depth) {
        if (SysfsFiles::Exists(*dir + "/idVendor")) {
            info->vendorId = SysfsFiles::Attribute(*dir + "/idVendor");
            info->productId = SysfsFiles::Attribute(*dir + "/idProduct");
            info->manufacturer = SysfsFiles::Attribute(*dir + "/manufacturer");
            info->product = SysfsFiles::Attribute(*dir + "/product");
            info->serial = SysfsFiles::Attribute(*dir + "/serial");
            info->place = SysfsFiles::Clean(SysfsFiles::BaseName(*dir));
            return;
        }
        const size_t slash = dir->find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        dir = dir->substr(0, slash);
    }
}

// The caller sets path, link and bound first, because the text is built from them. A result can
// read "/dev/ttyUSB0: Maker Model (USB 0403:6001), serial A12BC3, as named for this run".
void Describe(const PortEnvironment& env, PortInfo* info) {
    const std::string name = SysfsFiles::BaseName(info->path);
    const std::string ttyDir = env.sysClassTty + "/" + name;
    std::string text;
    if (SysfsFiles::Exists(ttyDir + "/device") && IsUsb(ttyDir)) {
        DescribeUsb(ttyDir, info);
        std::string what = info->manufacturer;
        if (!info->product.empty()) what += (what.empty() ? "" : " ") + info->product;
        if (what.empty()) what = "USB serial adapter";
        text = what + UsbIdsText(info->vendorId, info->productId, info->serial);
    } else if (SysfsFiles::Exists(ttyDir + "/device")) {
        const std::optional<std::string> driver = SysfsFiles::RealPath(ttyDir + "/device/driver");
        info->native = true;
        text = "serial port";
        if (driver) text += " (" + SysfsFiles::Clean(SysfsFiles::BaseName(*driver)) + ")";
    } else if (name.rfind("pts", 0) == 0 || info->path.rfind("/dev/pts/", 0) == 0) {
        // The base name of /dev/pts/3 is just "3", so the path prefix is what recognises it.
        text = "pseudo-terminal";
    } else {
        text = "serial device";
    }
    // The by-id entries are links, so both sides are compared fully resolved; the first match is
    // taken.
    const std::string self = SysfsFiles::RealPath(info->path).value_or(info->path);
    for (const std::string& entry : SysfsFiles::Entries(env.byIdDir)) {
        const std::optional<std::string> real = SysfsFiles::RealPath(env.byIdDir + "/" + entry);
        if (real && *real == self) {
            info->byId = SysfsFiles::Clean(entry);
            break;
        }
    }
    if (!info->byId.empty()) text += " [" + info->byId + "]";
    text = info->path + ": " + text;
    if (!info->link.empty()) text += ", by link " + info->link;
    if (info->bound) text += ", as named for this run";
    info->description = text;
}

}  // namespace

PortEnvironment PortEnvironment::Default() {
    // A made-up machine for tests and demos: its sys, proc, run/udev and dev.
    const std::string root = Env("VELKOR_FLASH_SYSROOT");
    PortEnvironment env = root.empty() ? PortEnvironment{} : AtRoot(root);
    std::string dir = Env("VELKOR_FLASH_PORTS");
    if (dir.empty()) {
        const std::string config = Env("XDG_CONFIG_HOME");
        // XDG base directories: a relative value is ignored.
        if (!config.empty() && config[0] == '/') {
            dir = config + "/velkor-flash/ports";
        } else {
            const std::string home = HomeDir();
            if (!home.empty()) dir = home + "/.config/velkor-flash/ports";
        }
    }
    // Set after AtRoot, which leaves it empty, so a made-up tree still takes its links from here.
    // With no home known it stays empty, and ResolveLink then reports no link.
    env.portDir = dir;
    return env;
}

// The position in the result is the COM number less one: ttyUSB0, ttyUSB1 and ttyS0 are COM 1, 2
// and 3, and one more USB adapter moves ttyS0 to 4. Changing the filters or the sort therefore
// renumbers the ports.
std::vector<std::string> EnumerateSerialDevices(const PortEnvironment& env) {
    std::vector<std::string> usb;
    std::vector<std::string> native;
    for (const std::string& name : SysfsFiles::Entries(env.sysClassTty)) {
        const std::string ttyDir = env.sysClassTty + "/" + name;
        // Virtual terminals, ptmx and the console have no device behind them.
        if (!SysfsFiles::Exists(ttyDir + "/device")) continue;
        if (!IsCharDevice(env.devDir + "/" + name)) continue;
        if (IsUsb(ttyDir)) {
            usb.push_back(name);
        } else if (HasHardware(ttyDir, name)) {
            native.push_back(name);
        }
    }
    std::sort(usb.begin(), usb.end(), NaturalLess);
    std::sort(native.begin(), native.end(), NaturalLess);
    std::vector<std::string> paths;
    for (const std::string& name : usb) paths.push_back(env.devDir + "/" + name);
    for (const std::string& name : native) paths.push_back(env.devDir + "/" + name);
    return paths;
}

std::string CanonicalPath(const std::string& path) {
    return SysfsFiles::RealPath(path).value_or(path);
}

std::optional<std::string> ResolvePort(int number, const PortEnvironment& env) {
    if (number < 1) return std::nullopt;
    if (std::optional<std::string> bound = BoundPort(number)) return bound;
    std::string target;
    switch (ResolveLink(env, number, &target, nullptr)) {
        case LinkState::kValid:
            return target;
        case LinkState::kRefused:
            return std::nullopt;
        case LinkState::kNone:
            break;
    }
    const std::vector<std::string> devices = EnumerateSerialDevices(env);
    if (static_cast<size_t>(number) > devices.size()) return std::nullopt;
    // Links take no place out of the enumeration: with a com1 link present, COM 2 is still the
    // second device, not the first.
    return devices[static_cast<size_t>(number - 1)];
}

std::optional<std::string> ResolvePort(int number) {
    return ResolvePort(number, PortEnvironment::Default());
}

std::optional<std::string> ResolveDeviceName(const std::string& name) {
    // A name that parses as a COM port is not retried as a path when its number resolves to
    // nothing. Other names must be absolute and come back as given, links not followed.
    if (const std::optional<int> number = ParsePortName(name)) return ResolvePort(*number);
    if (!name.empty() && name[0] == '/' && IsCharDevice(name)) return name;
    return std::nullopt;
}

std::vector<PortInfo> ListPorts(const PortEnvironment& env, int maxNumber) {
    std::vector<PortInfo> ports;
    const std::vector<std::string> devices = EnumerateSerialDevices(env);
    for (int number = 1; number <= maxNumber; ++number) {
        PortInfo info;
        info.number = number;
        if (std::optional<std::string> bound = BoundPort(number)) {
            // A bound path that is no character device drops the number from the list; its link
            // and the enumeration are not tried instead.
            if (!IsCharDevice(*bound)) continue;
            info.path = *bound;
            info.bound = true;
            Describe(env, &info);
            ports.push_back(std::move(info));
            continue;
        }
        std::string target;
        std::string link;
        const LinkState state = ResolveLink(env, number, &target, &link);
        if (state == LinkState::kRefused) continue;
        if (state == LinkState::kValid) {
            info.path = target;
            info.link = link;
        } else if (static_cast<size_t>(number) <= devices.size()) {
            // A device can be listed twice: if ttyUSB0 is first and a com5 link leads to it, it is
            // both COM 1 and COM 5.
            info.path = devices[static_cast<size_t>(number - 1)];
        } else {
            continue;
        }
        Describe(env, &info);
        ports.push_back(std::move(info));
    }
    return ports;
}

std::vector<PortInfo> ListPorts(int maxNumber) {
    return ListPorts(PortEnvironment::Default(), maxNumber);
}

}  // namespace platform::comm
