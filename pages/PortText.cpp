/*
 * Turns typed text into a COM number or into the request to search, without touching a device.
 * Both functions trim spaces and tabs first; Number then tests for digits, drops leading zeros and
 * checks the range, in that order, so each refusal can quote what was wrong.
 */
#include "pages/PortText.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kRange = "port numbers run from 1 to 35";

}  // namespace

std::optional<int> PortText::Number(const std::string& text, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<int> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return refuse(std::string("No port number: ") + kRange);
    const std::string number = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const bool digits = number.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        const std::string shown = number.size() > 20 ? number.substr(0, 20) + "..." : number;
        return refuse("\"" + shown + "\" is not a port number: " + kRange);
    }
    // For all zeros the search gives npos and min keeps the last digit: "000" is refused as COM0,
    // "007" becomes "7".
    const size_t significant = std::min(number.find_first_not_of('0'), number.size() - 1);
    const std::string value = number.substr(significant);
    // The length is tested first, so stoi sees at most two digits and cannot throw on a long
    // number.
    if (value.size() > 2 || std::stoi(value) < kFirstPort || std::stoi(value) > kLastPort)
        return refuse("COM" + value + ": " + kRange);
    return std::stoi(value);
}

bool PortText::IsFind(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    std::string word = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "auto";
}
