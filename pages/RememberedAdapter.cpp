/*
 * Reduces a listed port to one kind of identity, stores it as key and value pairs, and later
 * compares it with a fresh port list to find the adapter's number of today. IdentityOf chooses the
 * kind and Matches compares the fields that kind relies on, so the two have to change together.
 * Keep and Load share the same keys in the settings file. KeepFlashPort works from g_port, g_run
 * and g_baudRate, so it has to run while these still describe the flash.
 */
#include "pages/RememberedAdapter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/RunRecord.h"
#include "platform/file/SettingsFile.h"
#include "state/Globals.h"

namespace {

using platform::comm::PortInfo;
using By = RememberedAdapter::By;

constexpr const char* kHeading =
    "velkor-flash: the serial adapter of the last confirmed flash (delete this file to forget it)";

struct ByName {
    By by;
    const char* name;
};
// These words are what the file holds: after renaming one, a file written earlier reads as no
// adapter.
constexpr ByName kByNames[] = {
    {By::kSerial, "serial"}, {By::kSocket, "socket"},     {By::kById, "by-id"},
    {By::kDevice, "device"}, {By::kInstance, "instance"},
};

const char* NameOf(By by) {
    for (const ByName& b : kByNames)
        if (b.by == by) return b.name;
    return "";
}

By ByOf(const std::string& name) {
    for (const ByName& b : kByNames)
        if (name == b.name) return b.by;
    // A missing or unknown word ends here, and Load then reports that nothing is kept.
    return By::kNone;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Windows names a port "USB Serial Port (COM3)": the number is not the
// adapter's.
std::string WithoutComNumber(std::string name) {
    const size_t open = name.rfind(" (COM");
    // Cut only when the bracket closes the name; with more text behind it the name stays whole.
    if (open != std::string::npos && !name.empty() && name.back() == ')') name.resize(open);
    return name;
}

std::string NameOfPort(const PortInfo& port) {
    std::string name = port.manufacturer;
    const std::string product = WithoutComNumber(port.product);
    // An empty manufacturer brings no leading space, and a product equal to the manufacturer is
    // not said twice.
    if (!product.empty() && product != name) name += (name.empty() ? "" : " ") + product;
    return name;
}

// Windows made the instance's last part up from where the device is
// plugged in ("5&2E3D8C1&0&3") when the adapter has no serial number.
bool InstanceFromSocket(const std::string& instance) {
    const size_t slash = instance.find_last_of('\\');
    // Only an & behind the last backslash counts: "USB\VID_1234&PID_5678\A1B2" has a serial
    // number, although its middle part holds one.
    return slash != std::string::npos && instance.find('&', slash) != std::string::npos;
}

}  // namespace

bool RememberedAdapter::Identity::BySocket() const {
    return by == By::kSocket || (by == By::kInstance && InstanceFromSocket(place));
}

RememberedAdapter::Identity RememberedAdapter::IdentityOf(const PortInfo& port) {
    Identity id;
    id.vendorId = Lower(port.vendorId);
    id.productId = Lower(port.productId);
    id.name = NameOfPort(port);
#ifdef _WIN32
    if (!port.place.empty()) {
        id.by = By::kInstance;
        id.place = port.place;
        // Carried along for Describe; Matches compares an instance by its place alone.
        id.serial = port.serial;
    }
    return id;
#else
    // The first kind that fits wins, so the order matters: a serial number follows the adapter
    // into another socket, a socket path does not. When none fits, by stays kNone and Keep refuses
    // the port.
    if (!port.vendorId.empty() && !port.serial.empty()) {
        id.by = By::kSerial;
        id.serial = port.serial;
    } else if (!port.vendorId.empty() && !port.place.empty()) {
        id.by = By::kSocket;
        id.place = port.place;
    } else if (!port.byId.empty()) {
        id.by = By::kById;
        id.byId = port.byId;
    } else if (port.native) {
        id.by = By::kDevice;
        // Matches passes the port's path through the same function, so both sides are compared in
        // one form.
        id.device = platform::comm::CanonicalPath(port.path);
    }
    return id;
#endif
}

bool RememberedAdapter::Matches(const Identity& id, const PortInfo& port) {
    // Only the port's side is lowered here: IdentityOf lowered the kept ids before they were
    // written, and Load takes them as they stand in the file.
    const bool sameIds =
        id.vendorId == Lower(port.vendorId) && id.productId == Lower(port.productId);
    switch (id.by) {
        case By::kNone:
            return false;
        case By::kSerial:
            // The test for empty matters here and in the cases below: a file without the value
            // would otherwise match a port that has none either.
            return sameIds && !id.serial.empty() && id.serial == port.serial;
        case By::kSocket:
            return sameIds && !id.place.empty() && id.place == port.place;
        case By::kById:
            return !id.byId.empty() && id.byId == port.byId;
        case By::kDevice:
            return !id.device.empty() && id.device == platform::comm::CanonicalPath(port.path);
        case By::kInstance:
            // Windows does not tell upper from lower case in device instances, so neither does
            // this.
            return !id.place.empty() && Lower(id.place) == Lower(port.place);
    }
    return false;
}

std::optional<RememberedAdapter::Kept> RememberedAdapter::Load() {
    using platform::SettingsFile;
    const SettingsFile::Values values = SettingsFile::Read(kFileName);
    Kept kept;
    Identity& id = kept.identity;
    id.by = ByOf(SettingsFile::ValueOf(values, "by"));
    if (id.by == By::kNone) return std::nullopt;
    id.vendorId = SettingsFile::ValueOf(values, "usb_vendor");
    id.productId = SettingsFile::ValueOf(values, "usb_product");
    id.serial = SettingsFile::ValueOf(values, "serial");
    id.place = SettingsFile::ValueOf(values, "place");
    id.byId = SettingsFile::ValueOf(values, "by_id");
    id.device = SettingsFile::ValueOf(values, "device");
    id.name = SettingsFile::ValueOf(values, "name");
    const int speed = std::atoi(SettingsFile::ValueOf(values, "speed").c_str());
    // atoi makes 0 of text that is no number, and a speed other than these two becomes 0 as well:
    // "9600" loads as 0, while the identity is still used.
    kept.speed = speed == 19200 || speed == 38400 ? speed : 0;
    return kept;
}

// The error pointer must not be null: the refusal below writes through it.
bool RememberedAdapter::Keep(const PortInfo& port, int speed, std::string* error) {
    const Identity id = IdentityOf(port);
    if (id.by == By::kNone) {
        *error = "COM" + std::to_string(port.number) + " (" + port.path +
                 ") has nothing that would find it again";
        return false;
    }
    platform::SettingsFile::Values values = {{"by", NameOf(id.by)}};
    auto add = [&values](const char* key, const std::string& value) {
        // Empty fields are left out, so the file holds only what this identity has.
        if (!value.empty()) values.emplace_back(key, value);
    };
    add("usb_vendor", id.vendorId);
    add("usb_product", id.productId);
    add("serial", id.serial);
    add("place", id.place);
    add("by_id", id.byId);
    add("device", id.device);
    add("name", id.name);
    values.emplace_back("speed", std::to_string(speed));
    return platform::SettingsFile::Write(kFileName, kHeading, values, error);
}

void RememberedAdapter::KeepFlashPort() {
    // The list entry was taken when the port was opened; without one there is nothing to build an
    // identity from.
    if (!g_port || !g_run || !g_run->port.listed) return;
    std::string ignored;
    Keep(*g_run->port.listed, g_baudRate, &ignored);
}

int RememberedAdapter::NumberIn(const std::vector<PortInfo>& ports, const Kept& kept) {
    // When two ports match, such as two adapters with the same ids and serial number, the first in
    // the list wins.
    for (const PortInfo& port : ports)
        if (Matches(kept.identity, port)) return port.number;
    return 0;
}

std::string RememberedAdapter::Mark(const Identity& id) {
    return id.BySocket() ? "used last time, known by its USB socket" : "used last time";
}

std::string RememberedAdapter::Describe(const Identity& id) {
    std::string text = id.name.empty() ? std::string("the adapter") : id.name;
    switch (id.by) {
        case By::kSerial:
            return text + platform::comm::UsbIdsText(id.vendorId, id.productId, id.serial);
        case By::kSocket:
            return text + platform::comm::UsbIdsText(id.vendorId, id.productId, "") +
                   " in USB socket " + id.place +
                   " (it has no serial number, so it is known by the socket it was plugged "
                   "into)";
        case By::kById:
            return text + " [" + id.byId + "]";
        case By::kDevice:
            // Compares with the fallback set at the top, so the two texts must stay equal. Without
            // a name the device stands alone, "/dev/ttyS0" rather than "the adapter (/dev/ttyS0)".
            return text == "the adapter" ? id.device : text + " (" + id.device + ")";
        case By::kInstance:
            return text + platform::comm::UsbIdsText(id.vendorId, id.productId, id.serial) +
                   (id.BySocket() ? " (it has no serial number, so it is known by the USB "
                                    "socket it was plugged into)"
                                  : std::string());
        case By::kNone:
            break;
    }
    return text;
}
