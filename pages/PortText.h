// A port as text: what the port page's box and the command line's --port
// say, read the same way in both, with the same words for text that names
// no port. Pure: no port is listed or opened here.
//
//  - A number is a whole number from 1 to 35; spaces and tabs around it and
//    leading zeros are allowed ("  007 " is 7), nothing else is.
//  - "auto", in any case and with spaces around it, asks for the port to be
//    found by listening.
#pragma once

#include <optional>
#include <string>

class PortText {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 35;

    // The port number the text holds, or nullopt and (when why is given)
    // why not, in the words shown under the box.
    static std::optional<int> Number(const std::string& text, std::string* why);
    // The text asks to find the port by listening.
    static bool IsFind(const std::string& text);
};
