/*
 * Looks up USB serial adapters by vendor and product id in a fixed table, and tells whether a
 * driver name is in the list of those that give a USB device a tty. Ids are lowered first because
 * the table holds lower-case hex, so 1A86 with 7523 finds the CH340 entry. Driver names are
 * compared as given, case included.
 */
#include "platform/comm/UsbBridges.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace platform::comm {

namespace {

constexpr UsbBridge kBridges[] = {
    {"1a86", "7523", "CH340", "ch341", true},
    {"1a86", "5523", "CH341", "ch341", false},
    {"1a86", "55d4", "CH9102", "cdc_acm", false},
    {"10c4", "ea60", "CP210x", "cp210x", true},
    {"10c4", "ea70", "CP2105", "cp210x", false},
    {"10c4", "ea71", "CP2108", "cp210x", false},
    {"10c4", "ea80", "CP2110", "cp210x", true},
    {"0403", "6001", "FT232R", "ftdi_sio", true},
    {"0403", "6010", "FT2232", "ftdi_sio", false},
    {"0403", "6011", "FT4232", "ftdi_sio", false},
    {"0403", "6014", "FT232H", "ftdi_sio", false},
    {"0403", "6015", "FT-X (FT230X, FT231X)", "ftdi_sio", false},
    {"067b", "2303", "PL2303", "pl2303", false},
    {"067b", "23a3", "PL2303GC", "pl2303", false},
};

constexpr const char* kSerialDrivers[] = {"ch341",    "cp210x", "ftdi_sio",          "pl2303",
                                          "cdc_acm",  "ch343",  "usb_serial_simple", "option",
                                          "qcserial", "generic"};

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

const UsbBridge* FindUsbBridge(const std::string& vendorId, const std::string& productId) {
    const std::string vendor = Lower(vendorId);
    const std::string product = Lower(productId);
    // Both ids must match. The result points into the constant table, so the caller must not free
    // it.
    for (const UsbBridge& bridge : kBridges)
        if (vendor == bridge.vendorId && product == bridge.productId) return &bridge;
    return nullptr;
}

bool IsSerialDriver(const std::string& driver) {
    return std::find(std::begin(kSerialDrivers), std::end(kSerialDrivers), driver) !=
           std::end(kSerialDrivers);
}

}  // namespace platform::comm
