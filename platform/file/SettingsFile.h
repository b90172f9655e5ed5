// A small file of the user's settings for velkor-flash, in the user's own
// settings folder: $XDG_CONFIG_HOME/velkor-flash (else
// ~/.config/velkor-flash) on Linux, %APPDATA%\velkor-flash on Windows.
//
// Principles of operation:
//  - The file is "key=value" lines under a "#" heading, so a person can
//    read it and delete it; anything else in it is passed over on reading.
//  - Values never hold a line break or another control character (they are
//    taken out before writing), so no value can make a line of its own.
//  - Writing replaces the file whole or not at all (a file beside it is
//    renamed over it), and makes the folder when there is none.
//  - A missing folder, file or key reads as nothing: a setting is a
//    convenience, never a reason to stop.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

class SettingsFile {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;

    // The folder (UTF-8); empty when the system names none.
    static std::string Folder();
    // The file `name` of the folder, read; empty when it is missing.
    static Values Read(const std::string& name);
    // Replaces it; false and *error when it was not written.
    static bool Write(const std::string& name, const std::string& heading, const Values& values,
                      std::string* error);
    // The value of key, empty when there is none.
    static std::string ValueOf(const Values& values, const std::string& key);
};

}  // namespace platform
