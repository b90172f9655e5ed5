/*
 * Answers two questions about USB serial adapters from sysfs, /proc and the udev files.
 * FindStrandedAdapters walks the USB devices, keeps known bridges that have neither a serial
 * driver nor a tty, and works out whether a braille daemon, another user-space program or a
 * missing driver is the reason. WatchModemManager gathers what tells whether ModemManager may be
 * probing a port: its process, the udev ignore marks and the age of the node. Both take their
 * paths from a PortEnvironment, and the short overloads use the default one.
 */
#include "platform/comm/PortDiagnostics.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "platform/comm/ProcessTable.h"
#include "platform/comm/SysfsFiles.h"
#include "platform/comm/UsbBridges.h"

namespace platform::comm {

namespace {

constexpr const char* kBrailleDaemon = "brltty";
constexpr const char* kModemManager = "ModemManager";
// Where udev looks for rules, newest packaging first.
std::string RealPath(const std::string& path) {
    // A path that cannot be resolved becomes an empty string, which is what the callers test for.
    return SysfsFiles::RealPath(path).value_or(std::string());
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names = SysfsFiles::Entries(dir);
    // Directory order is not defined; sorting gives the same result order from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* kRulesDirs[] = {"/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                                      "/etc/udev/rules.d"};

// Path of the first rules file with the daemon's name in its file name that is in effect, or empty
// when there is none. The directories are tried in the order of kRulesDirs.
std::string BrailleRules(const PortEnvironment& env) {
    for (const char* dir : kRulesDirs) {
        const std::string path = env.rulesRoot + dir;
        for (const std::string& name : Entries(path)) {
            if (name.find(kBrailleDaemon) == std::string::npos) continue;
            const std::string file = path + "/" + name;
            // Masked (a link to /dev/null) or emptied: the rules do nothing.
            if (RealPath(file) == "/dev/null") continue;
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
            return file;
        }
    }
    return {};
}

struct Interface {
    std::string dir;
    std::string driver;  // "" when none is bound
    bool hasTty = false;
};

std::vector<Interface> InterfacesOf(const std::string& busDir, const std::string& name,
                                    const std::string& deviceDir) {
    // Interfaces are the device's subdirectories ("1-1:1.0"); sys/bus/usb/
    // devices links them too.
    std::set<std::string> dirs;
    // The colon matters: "1-1:" fits the interface "1-1:1.0" but not "1-10:1.0" of another device
    // or "1-1.2", a device behind a hub.
    const std::string prefix = name + ":";
    for (const std::string& dir : {deviceDir, busDir})
        for (const std::string& entry : Entries(dir))
            if (entry.rfind(prefix, 0) == 0) {
                // The same interface shows up in both directories. Resolved to its real path it
                // enters the set once, so it is not counted twice.
                const std::string real = RealPath(dir + "/" + entry);
                if (!real.empty()) dirs.insert(real);
            }
    std::vector<Interface> interfaces;
    for (const std::string& dir : dirs) {
        Interface i;
        i.dir = dir;
        const std::string driver = RealPath(dir + "/driver");
        // The driver entry is a link into the driver's own directory, and the last part of its
        // target is the driver's name.
        if (!driver.empty()) i.driver = SysfsFiles::BaseName(driver);
        // ttyUSB0 (usb-serial drivers) or tty/ttyACM0 (CDC ACM).
        for (const std::string& entry : Entries(dir))
            if (entry.rfind("tty", 0) == 0) i.hasTty = true;
        interfaces.push_back(std::move(i));
    }
    return interfaces;
}

// /dev/bus/usb/BBB/DDD of the device, from its bus and device numbers.
std::string UsbfsNode(const PortEnvironment& env, const std::string& deviceDir) {
    const std::string bus = SysfsFiles::Attribute(deviceDir + "/busnum");
    const std::string dev = SysfsFiles::Attribute(deviceDir + "/devnum");
    // Node names have three digits for each number, so bus "1" and device "12" give
    // "/bus/usb/001/012". Longer values are refused, which also keeps the text well within node.
    if (bus.empty() || dev.empty() || bus.size() > 3 || dev.size() > 3) return {};
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", std::atoi(bus.c_str()),
                  std::atoi(dev.c_str()));
    return env.devDir + node;
}

// "188:0" for the tty at devicePath: sysfs says it, else the node itself.
std::string DeviceNumber(const std::string& devicePath, const PortEnvironment& env) {
    const std::string real = RealPath(devicePath);
    // sysfs knows the tty by its kernel name, so a link such as com1 is followed to ttyUSB0 first.
    // If that name has no entry, the name as given is tried.
    const std::string name = SysfsFiles::BaseName(real.empty() ? devicePath : real);
    std::string number = SysfsFiles::Attribute(env.sysClassTty + "/" + name + "/dev");
    if (number.empty())
        number = SysfsFiles::Attribute(env.sysClassTty + "/" + SysfsFiles::BaseName(devicePath) +
                                       "/dev");
    if (!number.empty()) return number;
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && real != "/dev/null")
        return std::to_string(::major(st.st_rdev)) + ":" + std::to_string(::minor(st.st_rdev));
    return {};
}

}  // namespace

std::vector<StrandedAdapter> FindStrandedAdapters(const PortEnvironment& env) {
    std::vector<StrandedAdapter> stranded;
    const std::string busDir = env.sysDir + "/bus/usb/devices";
    const ProcessTable processes(env.procDir);
    // The search for the daemon and its rules is the same for each adapter, so it runs once, and
    // only when a first stranded adapter turns up.
    bool lookedForBraille = false;
    int braillePid = 0;
    std::string brailleRules;
    for (const std::string& name : Entries(busDir)) {
        if (name.find(':') != std::string::npos) continue;  // an interface
        const std::string deviceDir = RealPath(busDir + "/" + name);
        // Only entries with a vendor id are USB devices that can be looked up in the bridge table.
        if (deviceDir.empty() || !SysfsFiles::Exists(deviceDir + "/idVendor")) continue;
        StrandedAdapter a;
        a.place = name;
        a.vendorId = SysfsFiles::Attribute(deviceDir + "/idVendor");
        a.productId = SysfsFiles::Attribute(deviceDir + "/idProduct");
        const UsbBridge* bridge = FindUsbBridge(a.vendorId, a.productId);
        const std::vector<Interface> interfaces = InterfacesOf(busDir, name, deviceDir);
        const bool serialDriver =
            std::any_of(interfaces.begin(), interfaces.end(),
                        [](const Interface& i) { return IsSerialDriver(i.driver); });
        // A device is of interest if its ids are known or a serial driver has taken it. Keyboards,
        // hubs and the like drop out here.
        if (!bridge && !serialDriver) continue;
        if (std::any_of(interfaces.begin(), interfaces.end(),
                        [](const Interface& i) { return i.hasTty; }))
            continue;
        // A serial driver bound without a tty yet is an adapter arriving.
        if (serialDriver) continue;
        // What gets this far is a known bridge without a serial driver and without a tty.
        if (!lookedForBraille) {
            const std::vector<int> pids = processes.FindByName(kBrailleDaemon);
            braillePid = pids.empty() ? 0 : pids.front();
            brailleRules = BrailleRules(env);
            lookedForBraille = true;
        }
        a.manufacturer = SysfsFiles::Attribute(deviceDir + "/manufacturer");
        a.product = SysfsFiles::Attribute(deviceDir + "/product");
        a.serial = SysfsFiles::Attribute(deviceDir + "/serial");
        if (bridge) {
            a.bridge = bridge->name;
            a.expectedDriver = bridge->driver;
        }
        a.braillePid = braillePid;
        a.brailleRules = brailleRules;
        // An interface bound to usbfs has been claimed by a program in user space, which keeps a
        // kernel serial driver off it.
        const bool usbfs = std::any_of(interfaces.begin(), interfaces.end(),
                                       [](const Interface& i) { return i.driver == "usbfs"; });
        if (usbfs) {
            const std::string node = UsbfsNode(env, deviceDir);
            if (!node.empty()) {
                // The claiming program has the device's usbfs node open, so the openers of that
                // node are the candidates. The list may be empty, and then holderPid stays 0.
                const std::vector<int> holders = processes.OpenersOf(node);
                if (!holders.empty()) {
                    a.holderPid = holders.front();
                    a.holderName = processes.CommandName(a.holderPid);
                }
            }
            // A holder that was seen decides by its name. If none was seen, a running daemon is
            // taken as the cause: holder unknown and daemon pid 812 gives kBraille, holder "qemu"
            // gives kUsbfs even with the daemon running.
            const bool braille = a.holderName == kBrailleDaemon || (!a.holderPid && braillePid);
            a.why = braille ? StrandedAdapter::Why::kBraille : StrandedAdapter::Why::kUsbfs;
        } else {
            // Its rules unbind the kernel's driver even when the daemon has
            // gone again; only for the ids they match.
            const bool braille =
                bridge && bridge->claimedAsBraille && (braillePid || !brailleRules.empty());
            // For example, a bridge marked claimedAsBraille with a rules file in place but no
            // daemon still gives kBraille; the same bridge with neither gives kNoDriver.
            a.why = braille ? StrandedAdapter::Why::kBraille : StrandedAdapter::Why::kNoDriver;
        }
        stranded.push_back(std::move(a));
    }
    return stranded;
}

std::vector<StrandedAdapter> FindStrandedAdapters() {
    return FindStrandedAdapters(PortEnvironment::Default());
}

// One directory for each bus, such as "/dev/bus/usb/001", where the nodes of its devices lie.
std::vector<std::string> UsbNodeDirs(const PortEnvironment& env) {
    std::vector<std::string> dirs;
    const std::string root = env.devDir + "/bus/usb";
    for (const std::string& bus : Entries(root)) dirs.push_back(root + "/" + bus);
    return dirs;
}

// Collects three separate facts, and a missing one does not stop the others: without a device
// number, for instance, the pid and the age are still filled in.
ModemManagerWatch WatchModemManager(const std::string& devicePath, const PortEnvironment& env) {
    ModemManagerWatch watch;
    const std::vector<int> pids = ProcessTable(env.procDir).FindByName(kModemManager);
    if (!pids.empty()) watch.pid = pids.front();
    const std::string number = DeviceNumber(devicePath, env);
    if (!number.empty()) {
        // udev names its record for a character device "c" plus major:minor, so "188:0" is read
        // from data/c188:0.
        std::ifstream record(env.udevDir + "/data/c" + number);
        if (record) {
            watch.recordFound = true;
            std::string line;
            while (std::getline(record, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The whole line has to match, so a mark set to 0 does not count. One of the two
                // marks is enough.
                if (line == "E:ID_MM_DEVICE_IGNORE=1" || line == "E:ID_MM_PORT_IGNORE=1")
                    watch.ignored = true;
            }
        }
    }
    // The node's own change time: when udev (or a test) made it.
    struct stat st {};
    timespec now{};
    // lstat takes the time of the entry itself; for a link that is the link's time, not its
    // target's.
    if (::lstat(devicePath.c_str(), &st) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        const int64_t made =
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1'000'000;
        // Both times are brought to milliseconds before subtracting: 100 s and 250,000,000 ns give
        // 100250.
        const int64_t at = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
        // If the wall clock was set back since, the difference is negative and the age is given as
        // 0.
        watch.ageMs = std::max<int64_t>(0, at - made);
    }
    return watch;
}

ModemManagerWatch WatchModemManager(const std::string& devicePath) {
    return WatchModemManager(devicePath, PortEnvironment::Default());
}

}  // namespace platform::comm
