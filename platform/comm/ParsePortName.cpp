// The port names every platform shares: "\\.\COMn", "COMn", any case.
#include <cctype>
#include <string>

#include "platform/comm/PortNames.h"

namespace platform::comm {

// Gives the number in a COM name, or nothing for other text. "\\.\com12" gives 12; "COM0" and
// "COM01" fail on the leading zero. At most four digits, so 9999 is the top and stoi cannot
// overflow.
std::optional<int> ParsePortName(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
    if (rest.size() < 4) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[static_cast<size_t>(i)])) != "COM"[i])
            return std::nullopt;
    }
    const std::string digits = rest.substr(3);
    if (digits.empty() || digits.size() > 4 || digits[0] == '0') return std::nullopt;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::stoi(digits);
}

}  // namespace platform::comm
