// What a name stands for, looked at without opening it: a device is never
// opened to find out what it is, since opening a serial port raises its
// modem lines, and the port named may be the VELKOR's own.
//
// Principles of operation:
//  - Links are followed, as an open would follow them: the facts are those
//    of what a write to the name would reach.
//  - The identity (device and inode on POSIX, volume and file index on
//    Windows) names a file whatever name reaches it: a link, a second hard
//    link, "." and ".." in the path. Two names are the same file when both
//    are identified and their identities agree.
//  - A character device is a terminal when the tty layer owns it: on Linux
//    its sysfs class is "tty" (serial ports, USB adapters, consoles,
//    virtual terminals), or its major number belongs to the
//    pseudo-terminals, which sysfs does not list. On Windows a COM or
//    console name is one.
//  - A name that is not there says which folder it would go into, and
//    whether that folder is there.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileFacts {
    enum class Kind {
        kMissing,     // nothing of that name; its folder is there
        kNoFolder,    // nothing of that name, and no folder `folder` for it
        kRegular,     // a file
        kFolder,      // a directory
        kFifo,        // a named pipe
        kTerminal,    // a serial port, pseudo-terminal or console
        kCharDevice,  // another character device (/dev/null)
        kBlockDevice,
        kSocket,
        kUnknown,  // it could not be looked at: `error`
    };

    Kind kind = Kind::kUnknown;
    std::string folder;  // the folder the name is in (kMissing, kNoFolder)
    std::string error;   // the system's words, when the look failed
    bool identified = false;
    uint64_t volume = 0;
    uint64_t index = 0;

    bool SameFile(const FileFacts& other) const {
        return identified && other.identified && volume == other.volume && index == other.index;
    }

    static FileFacts Of(const std::string& name);
    // The folder part of a name: "." for a bare name, "/" for one at the root.
    static std::string FolderOf(const std::string& name);
};

}  // namespace platform
