// Which COM ports this Windows machine has, and what is behind them.
//
// The system's own record is the serial device map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port that a driver has
// started, its data "COMn"). The setup API adds, for ports of the Ports
// class, the name Device Manager shows, the maker and the USB ids. A port
// that only the setup API or only the DOS device names know is listed too:
// virtual port drivers differ in what they register.
//
// A USB serial adapter whose driver is missing or failed has no COM number:
// it is listed apart, with its hardware id and the setup API's problem code.
//
// COMn always opens as "\\.\COMn": the plain name reaches COM1 to COM9 only.
// Names read here are the drivers' word: reduced to printable text and cut
// short before they are shown.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/UsbBridges.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <devguid.h>
// clang-format on

namespace platform::comm {

namespace {

using win::Narrow;

// No control characters, at most 80 bytes (UTF-8 sequences kept whole).
std::string Clean(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;
        out.push_back(c);
    }
    if (out.size() > 80) {
        size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct Found {
    std::string friendly;
    std::string manufacturer;
    std::string vendorId;
    std::string productId;
    std::string serial;
    std::string instance;
};

// Four hex digits after "VID_" / "PID_" in a hardware or instance id.
std::string IdAfter(const std::string& id, const char* key) {
    const size_t at = id.find(key);
    if (at == std::string::npos) return {};
    std::string hex = id.substr(at + 4, 4);
    if (hex.size() != 4 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return {};
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return hex;
}

void ReadDeviceMap(std::map<int, Found>* ports) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS r = ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        if (const std::optional<int> n = ParsePortName(Narrow(std::wstring(data)))) (*ports)[*n];
    }
    ::RegCloseKey(key);
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, info, property, &type,
                                             reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    // REG_MULTI_SZ (hardware ids): the first string, which is the most exact.
    return Narrow(std::wstring(buffer));
}

void ReadSetupApi(std::map<int, Found>* ports) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[64] = {};
        DWORD bytes = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS r = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                             reinterpret_cast<BYTE*>(portName), &bytes);
        ::RegCloseKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::optional<int> n = ParsePortName(Narrow(std::wstring(portName)));
        if (!n) continue;
        Found& f = (*ports)[*n];
        f.friendly = Clean(Property(set, &info, SPDRP_FRIENDLYNAME));
        f.manufacturer = Clean(Property(set, &info, SPDRP_MFG));
        const std::string hardwareId = Property(set, &info, SPDRP_HARDWAREID);
        f.vendorId = IdAfter(hardwareId, "VID_");
        f.productId = IdAfter(hardwareId, "PID_");
        wchar_t instance[512] = {};
        if (::SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr)) {
            const std::string id = Narrow(std::wstring(instance));
            f.instance = Clean(id);
            // USB\VID_0403&PID_6001\A12BC3: the last part is the adapter's
            // serial number, unless Windows made one up (it has '&' in it).
            const size_t slash = id.find_last_of('\\');
            if (!f.vendorId.empty() && slash != std::string::npos &&
                id.find('&', slash) == std::string::npos)
                f.serial = Clean(id.substr(slash + 1));
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

bool DosDeviceExists(int number) {
    const std::wstring name = L"COM" + std::to_wstring(number);
    wchar_t target[512];
    return ::QueryDosDeviceW(name.c_str(), target, 512) != 0;
}

std::map<int, Found> Ports(int maxNumber) {
    std::map<int, Found> ports;
    ReadDeviceMap(&ports);
    ReadSetupApi(&ports);
    for (int n = 1; n <= maxNumber; ++n) {
        if (!ports.count(n) && DosDeviceExists(n)) ports[n];
    }
    std::erase_if(ports, [maxNumber](const auto& p) { return p.first < 1 || p.first > maxNumber; });
    return ports;
}

std::string DevicePath(int number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace

// Device names are not links on Windows; the name is its own canonical form.
std::string CanonicalPath(const std::string& path) { return path; }

PortEnvironment PortEnvironment::Default() { return PortEnvironment{}; }

std::vector<std::string> EnumerateSerialDevices(const PortEnvironment& /*env*/) {
    std::vector<std::string> paths;
    for (const auto& [number, found] : Ports(9999)) paths.push_back(DevicePath(number));
    return paths;
}

std::optional<std::string> ResolvePort(int number, const PortEnvironment& /*env*/) {
    if (number < 1) return std::nullopt;
    if (std::optional<std::string> bound = BoundPort(number)) return bound;
    if (Ports(number).count(number) == 0) return std::nullopt;
    return DevicePath(number);
}

std::optional<std::string> ResolvePort(int number) {
    return ResolvePort(number, PortEnvironment::Default());
}

// Opening is the system's to decide: a COM number nobody listed may still
// open (some virtual port drivers register nowhere), so every COMn is tried.
std::optional<std::string> ResolveDeviceName(const std::string& name) {
    if (const std::optional<int> number = ParsePortName(name))
        return BoundPort(*number).value_or(DevicePath(*number));
    if (name.rfind("\\\\.\\", 0) == 0 && name.size() > 4) return name;
    return std::nullopt;
}

std::vector<PortInfo> ListPorts(const PortEnvironment& /*env*/, int maxNumber) {
    std::vector<PortInfo> list;
    std::map<int, Found> ports = Ports(maxNumber);
    for (const int number : BoundPortNumbers())
        if (number >= 1 && number <= maxNumber) ports[number];
    for (const auto& [number, found] : ports) {
        PortInfo info;
        info.number = number;
        const std::optional<std::string> bound = BoundPort(number);
        info.path = bound.value_or(DevicePath(number));
        info.bound = bound.has_value();
        info.vendorId = found.vendorId;
        info.productId = found.productId;
        info.manufacturer = found.manufacturer;
        info.product = found.friendly;
        info.serial = found.serial;
        info.place = found.instance;
        std::string text = found.friendly.empty() ? std::string("serial port") : found.friendly;
        text += UsbIdsText(found.vendorId, found.productId, found.serial);
        if (info.bound) text = "as named for this run";
        info.description = info.path + ": " + text;
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<PortInfo> ListPorts(int maxNumber) {
    return ListPorts(PortEnvironment::Default(), maxNumber);
}

std::vector<StrandedAdapter> FindStrandedAdapters(const PortEnvironment& /*env*/) {
    std::vector<StrandedAdapter> stranded;
    HDEVINFO set =
        ::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return stranded;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        ULONG status = 0;
        ULONG problem = 0;
        if (::CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0) != CR_SUCCESS) continue;
        if (!(status & DN_HAS_PROBLEM)) continue;
        StrandedAdapter a;
        a.why = StrandedAdapter::Why::kDriverFailed;
        a.problemCode = problem;
        a.hardwareId = Clean(Property(set, &info, SPDRP_HARDWAREID));
        a.vendorId = IdAfter(a.hardwareId, "VID_");
        a.productId = IdAfter(a.hardwareId, "PID_");
        const UsbBridge* bridge = FindUsbBridge(a.vendorId, a.productId);
        // Only serial adapters: a bridge we know, or a device of the Ports class.
        if (!bridge && info.ClassGuid != GUID_DEVCLASS_PORTS) continue;
        if (bridge) a.bridge = bridge->name;
        a.product = Clean(Property(set, &info, SPDRP_DEVICEDESC));
        a.manufacturer = Clean(Property(set, &info, SPDRP_MFG));
        wchar_t instance[512] = {};
        if (::SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr))
            a.place = Clean(Narrow(std::wstring(instance)));
        stranded.push_back(std::move(a));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return stranded;
}

std::vector<StrandedAdapter> FindStrandedAdapters() {
    return FindStrandedAdapters(PortEnvironment::Default());
}

std::vector<std::string> UsbNodeDirs(const PortEnvironment& /*env*/) { return {}; }

// ModemManager is a Linux daemon; nothing here probes serial ports unasked.
ModemManagerWatch WatchModemManager(const std::string& /*devicePath*/,
                                    const PortEnvironment& /*env*/) {
    return {};
}

ModemManagerWatch WatchModemManager(const std::string& devicePath) {
    return WatchModemManager(devicePath, PortEnvironment::Default());
}

}  // namespace platform::comm
