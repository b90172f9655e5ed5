#include "platform/file/FileFacts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Unix 98 pseudo-terminals: slaves on majors 136 to 143, masters 128 to 135.
// sysfs lists neither, so the numbers are asked of /proc/devices by name,
// with the kernel's own numbers when it cannot be read.
bool PseudoTerminalMajor(unsigned major) {
    std::ifstream devices("/proc/devices");
    if (!devices) return major >= 128 && major <= 143;
    std::string line;
    bool character = false;
    while (std::getline(devices, line)) {
        if (line.rfind("Character devices:", 0) == 0) {
            character = true;
            continue;
        }
        if (line.rfind("Block devices:", 0) == 0) break;
        if (!character) continue;
        std::istringstream row(line);
        unsigned number = 0;
        std::string name;
        if (!(row >> number >> name) || number != major) continue;
        if (name == "pts" || name == "ptm" || name.rfind("tty", 0) == 0 ||
            name.rfind("/dev/tty", 0) == 0 || name == "/dev/console" || name == "/dev/ptmx" ||
            name.rfind("/dev/vc/", 0) == 0)
            return true;
    }
    return false;
}

bool TerminalDevice(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", ::major(device),
                  ::minor(device));
    char target[512];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        const char* last = std::strrchr(target, '/');
        if (std::strcmp(last ? last + 1 : target, "tty") == 0) return true;
    }
    return PseudoTerminalMajor(::major(device));
}

}  // namespace

std::string FileFacts::FolderOf(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

FileFacts FileFacts::Of(const std::string& name) {
    FileFacts facts;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const int error = errno;
        facts.error = std::strerror(error);
        facts.folder = FolderOf(name);
        if (error == ENOENT) {
            struct stat folder {};
            const bool there =
                ::stat(facts.folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            facts.kind = there ? Kind::kMissing : Kind::kNoFolder;
        } else if (error == ENOTDIR) {
            facts.kind = Kind::kNoFolder;
        }
        return facts;
    }
    facts.identified = true;
    facts.volume = static_cast<uint64_t>(st.st_dev);
    facts.index = static_cast<uint64_t>(st.st_ino);
    if (S_ISREG(st.st_mode)) {
        facts.kind = Kind::kRegular;
    } else if (S_ISDIR(st.st_mode)) {
        facts.kind = Kind::kFolder;
    } else if (S_ISFIFO(st.st_mode)) {
        facts.kind = Kind::kFifo;
    } else if (S_ISCHR(st.st_mode)) {
        facts.kind = TerminalDevice(st.st_rdev) ? Kind::kTerminal : Kind::kCharDevice;
    } else if (S_ISBLK(st.st_mode)) {
        facts.kind = Kind::kBlockDevice;
    } else if (S_ISSOCK(st.st_mode)) {
        facts.kind = Kind::kSocket;
    }
    return facts;
}

}  // namespace platform
