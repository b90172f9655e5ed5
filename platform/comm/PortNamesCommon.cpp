// The port-list helpers every platform shares: the ports named for this run,
// the words for a USB adapter's ids, and where the kernel's trees are.
// PortNames.cpp and WinPortNames.cpp keep only what their systems differ in.
#include <map>
#include <mutex>

#include "platform/comm/PortNames.h"

namespace platform::comm {

namespace {

std::mutex& BindingsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, std::string>& Bindings() {
    static std::map<int, std::string> bindings;
    return bindings;
}

}  // namespace

void BindPort(int number, const std::string& path) {
    std::lock_guard lock(BindingsMutex());
    if (path.empty()) {
        Bindings().erase(number);
    } else {
        Bindings()[number] = path;
    }
}

void ClearPortBindings() {
    std::lock_guard lock(BindingsMutex());
    Bindings().clear();
}

std::optional<std::string> BoundPort(int number) {
    std::lock_guard lock(BindingsMutex());
    const auto it = Bindings().find(number);
    if (it == Bindings().end()) return std::nullopt;
    return it->second;
}

std::vector<int> BoundPortNumbers() {
    std::lock_guard lock(BindingsMutex());
    std::vector<int> numbers;
    for (const auto& [number, path] : Bindings()) numbers.push_back(number);
    return numbers;
}

std::string UsbIdsText(const std::string& vendorId, const std::string& productId,
                       const std::string& serial) {
    std::string text;
    if (!vendorId.empty()) text += " (USB " + vendorId + ":" + productId + ")";
    if (!serial.empty()) text += ", serial " + serial;
    return text;
}

PortEnvironment PortEnvironment::AtRoot(const std::string& root) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    PortEnvironment env;
    env.sysDir = base + "/sys";
    env.sysClassTty = env.sysDir + "/class/tty";
    env.procDir = base + "/proc";
    env.udevDir = base + "/run/udev";
    env.devDir = base + "/dev";
    env.byIdDir = env.devDir + "/serial/by-id";
    env.rulesRoot = base;
    return env;
}

}  // namespace platform::comm
