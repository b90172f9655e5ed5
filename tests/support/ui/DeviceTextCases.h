// One table of the device's control bytes and what every front end shows
// for them: the window, the Windows edit box and the console each run it
// through their own output path, so they cannot drift apart again.
//
// shown is ASCII with "\n" for a line break; a front end's own line breaks
// (CR LF in the edit box) are its business. No NUL: the flash page hands
// the box its bytes one EM_REPLACESEL at a time, which cannot carry one.
// No tab and no byte above 0x9F: how those are laid out differs by design
// (a terminal counts columns and does not know the encoding).
#pragma once

#include <string>
#include <vector>

namespace vftest {

struct DeviceTextCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

inline const std::vector<DeviceTextCase>& SharedDeviceTextCases() {
    static const std::vector<DeviceTextCase> cases = {
        {"printable", "VELKOR 2.0 (Y/N)?", "VELKOR 2.0 (Y/N)?"},
        {"clear screen", "\x1b[2J\x1b[H", "^[[2J^[[H"},
        {"window title", "\x1b]0;owned\x07", "^[]0;owned^G"},
        {"8-bit CSI",
         "\x9b"
         "31m",
         "<9B>31m"},
        {"backspace over text", "abc\b\b\bxyz", "abc^H^H^Hxyz"},
        {"DEL",
         "a\x7f"
         "b",
         "a^?b"},
        {"form feed and vertical tab", "\f\v", "^L^K"},
        {"every C0 control but the breaks and the tab",
         "\x01\x02\x03\x04\x05\x06\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d"
         "\x1e\x1f",
         "^A^B^C^D^E^F^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^\\^]^^^_"},
        {"C1 controls", "\x80\x85\x9f", "<80><85><9F>"},
        {"soft hyphen",
         "a\xad"
         "b",
         "a<AD>b"},
        {"CR LF is one break", "a\r\nb", "a\nb"},
        {"lone CR breaks, it does not overwrite", "1234\rab", "1234\nab"},
        {"lone LF", "a\nb", "a\nb"},
        {"LF CR is two breaks", "a\n\rb", "a\n\nb"},
        {"a star and ERROR in one read", "*ERROR\r\n", "*ERROR\n"},
    };
    return cases;
}

// All the cases in one stream, each in brackets on a line of its own, as a
// device would send them to one box; and what a front end shows for it.
inline std::string SharedDeviceTextBytes() {
    std::string bytes;
    for (const DeviceTextCase& c : SharedDeviceTextCases()) bytes += "[" + c.bytes + "]\r\n";
    return bytes;
}
inline std::string SharedDeviceTextShown() {
    std::string shown;
    for (const DeviceTextCase& c : SharedDeviceTextCases()) shown += "[" + c.shown + "]\n";
    return shown;
}

}  // namespace vftest
