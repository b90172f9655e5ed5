/*
 * Explains a failed open by going through the possible causes in a fixed order: an empty name, an
 * error from stat, the kind of file, its size, and last a trial open. The first cause that fits is
 * returned, so each later test can count on the earlier ones having passed. The small helpers turn
 * ids, mode bits and sizes into words for the messages.
 */
#include "platform/file/FileOpenProblem.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The strings in pw point into buffer, so the name is copied into the returned string before
// buffer is freed. If the lookup fails or finds no entry, the number stands in: "user 1000".
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group g{};
    group* found = nullptr;
    if (getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return "group " + std::to_string(gid);
}

// As ls shows it: "-rw-r----- (0640)".
std::string Mode(mode_t mode) {
    std::string text = S_ISDIR(mode) ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves right to the others' execute bit. The
    // set-id and sticky bits show only in the octal part: 04755 gives "-rwxr-xr-x (4755)".
    for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
    char octal[16];
    std::snprintf(octal, sizeof octal, " (%04o)", static_cast<unsigned>(mode & 07777));
    return text + octal;
}

std::string Size(long long bytes) {
    char text[32];
    // One decimal: 3221225472 bytes become "3.0 GiB".
    std::snprintf(text, sizeof text, "%.1f GiB",
                  static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

std::string Parent(const std::string& name) {
    // "fw/a.bin" gives "fw", "/a.bin" gives "/", and a bare "a.bin" gives ".", the current folder.
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

FileOpenProblem FileOpenProblem::Explain(const std::string& name) {
    FileOpenProblem p;
    auto say = [&p](Kind kind, std::string text) {
        p.kind = kind;
        p.text = std::move(text);
        return p;
    };
    if (name.empty())
        return say(Kind::kNoName,
                   "No file name: type the firmware file's name, or choose it with Browse.");
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone is reported as missing.
    if (::stat(name.c_str(), &st) != 0) {
        // Saved at once, because the second stat and the building of the text may change errno.
        const int error = errno;
        if (error == ENOENT) {
            struct stat dir {};
            const std::string parent = Parent(name);
            // ENOENT covers a missing file and a missing folder alike; looking at the parent tells
            // which one to name.
            if (::stat(parent.c_str(), &dir) != 0)
                return say(Kind::kMissing,
                           "There is no folder " + parent + ", so no file " + name + ".");
            return say(Kind::kMissing, "There is no file " + name + ".");
        }
        if (error == ENOTDIR)
            return say(Kind::kNotAFolder, "There is no file " + name +
                                              ": a part of the path is a file, not a folder.");
        // stat needs no permission on the file itself, so EACCES here comes from a folder on the
        // path. The file's own permissions come up only at the open below.
        if (error == EACCES)
            return say(Kind::kPermissionDenied, "Permission denied: a folder on the way to " +
                                                    name + " may not be searched by " +
                                                    UserName(geteuid()) + ".");
        return say(Kind::kOther, name + " cannot be opened: " + std::strerror(error) + ".");
    }
    if (S_ISDIR(st.st_mode)) return say(Kind::kFolder, name + " is a folder, not a file.");
    if (S_ISFIFO(st.st_mode))
        return say(Kind::kFifo, name + " is a FIFO (a named pipe), not a file.");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return say(Kind::kDevice, name + " is a device, not a file.");
    if (S_ISSOCK(st.st_mode)) return say(Kind::kSocket, name + " is a socket, not a file.");
    if (!S_ISREG(st.st_mode)) return say(Kind::kOther, name + " is not a regular file.");
    // Tested after the type, since st_size is a file length only for a regular file. The limit
    // equals the one in CFile::Open.
    if (st.st_size > kLargestFile)
        return say(Kind::kTooLarge, name + " is " + Size(st.st_size) +
                                        ": larger than 2 GiB, more than the wizard can send.");
    // A regular file: only the open itself can say more. O_NONBLOCK keeps
    // this from hanging if the name now stands for a FIFO.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // The cause may have passed since the failed open, so success here is reported as kNone, with
    // a text all the same.
    if (fd >= 0) {
        ::close(fd);
        return say(Kind::kNone, name + " can be opened now; it was perhaps being written.");
    }
    const int error = errno;
    // Owner, group and mode come from the stat above, which succeeded even though the open was
    // refused.
    if (error == EACCES || error == EPERM)
        return say(Kind::kPermissionDenied,
                   "Permission denied: " + name + " belongs to " + UserName(st.st_uid) +
                       " (group " + GroupName(st.st_gid) + ") with mode " + Mode(st.st_mode) +
                       ", and this program runs as " + UserName(geteuid()) + ".");
    return say(Kind::kOther, name + " cannot be opened: " + std::strerror(error) + ".");
}

}  // namespace platform
