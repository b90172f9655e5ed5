/*
 * Finds out why a port will not open by trying it again, step by step: resolve the name, stat the
 * node, open it, ask for terminal settings, take the lock. The first step that fails decides the
 * kind and the text, so each later step may rely on the earlier ones. A refusal for lack of
 * permission is explained from the group database and the process's own groups, a busy port from
 * the lock table and then from the processes that have the device open. The probe closes its
 * descriptor before it returns.
 */
#include "platform/comm/OpenFailure.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/comm/ProcessTable.h"

namespace platform::comm {

namespace {

// Brings the spellings of a port to one form for the messages: "\\.\com3" and "com3" both give
// "COM3", while a path stays as it is.
std::string PortLabel(const std::string& name) {
    if (const std::optional<int> n = ParsePortName(name)) return "COM" + std::to_string(*n);
    return name;
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group g{};
    group* found = nullptr;
    // A group without an entry gives return value 0 with found left null, so both are tested. The
    // strings of the entry lie in buffer, hence the copy into the returned string.
    if (getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return "group " + std::to_string(gid);
}

struct User {
    std::string name;
    gid_t primaryGroup = 0;
};

User CurrentUser() {
    User user;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The effective user is the one file permissions are checked for. If the lookup fails, name
    // stays empty, which tells callers that primaryGroup 0 is only the default and not a real
    // answer.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        user.name = found->pw_name ? found->pw_name : "";
        user.primaryGroup = found->pw_gid;
    }
    return user;
}

// Member by the group database: what the next login will have.
bool InGroupDatabase(const User& user, gid_t gid) {
    // Must come before the group comparison: for an unknown user primaryGroup is 0 and would match
    // a device of group 0.
    if (user.name.empty()) return false;
    if (user.primaryGroup == gid) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With too small an array the call returns -1 and puts the needed size in count. A user in 70
    // groups fails at 64, and the second try has room for 70.
    if (getgrouplist(user.name.c_str(), user.primaryGroup, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.name.c_str(), user.primaryGroup, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}

// Member in this process: what this login session got when it started.
bool InSession(gid_t gid) {
    // The list from getgroups need not contain the effective group, so that one is compared
    // separately.
    if (getegid() == gid) return true;
    // Size 0 asks only for the number of groups and writes nothing.
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}

// The flock holder from /proc/locks: "n: FLOCK ADVISORY WRITE pid MAJ:MIN:INODE ...",
// with major and minor in hex.
int FlockHolder(const struct stat& st, const std::string& procDir) {
    // An unreadable lock table reads as no lines, so the result is 0, holder not seen.
    std::ifstream in(procDir + "/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string ordinal, kind, mode, access, pid, where;
        fields >> ordinal >> kind;
        if (kind == "->") fields >> kind;  // a waiter, listed under its lock
        fields >> mode >> access >> pid >> where;
        if (kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        // The table names the file that is locked, so the match uses st_dev, the file system the
        // node lives on, and not st_rdev, the device it stands for. A field "00:06:412" means
        // major 0, minor 6, inode 412.
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino) {
            const int p = std::atoi(pid.c_str());
            // Skips a lock of this process, which is no other program, and pid values that are not
            // a positive number.
            if (p > 0 && p != getpid()) return p;
        }
    }
    return 0;
}

// Fills in the Busy answer for both ways a port can be busy: open refused with EBUSY, or the lock
// refused. f->device must be set already. A lock holder is preferred to a mere opener; with
// neither found the text names no process.
void DescribeBusy(const struct stat& st, const std::string& label, const PortEnvironment& env,
                  OpenFailure* f) {
    f->kind = OpenFailure::Kind::Busy;
    const ProcessTable processes(env.procDir);
    f->holderPid = FlockHolder(st, env.procDir);
    // Otherwise: another process with the device open, where we may look.
    if (!f->holderPid) {
        const std::vector<int> openers = processes.OpenersOf(f->device);
        if (!openers.empty()) f->holderPid = openers.front();
    }
    if (f->holderPid) f->holderName = processes.CommandName(f->holderPid);
    f->text = label + " (" + f->device + ") is in use by another program";
    if (f->holderPid) {
        f->text += ": " + (f->holderName.empty() ? std::string("process") : f->holderName) +
                   " (process " + std::to_string(f->holderPid) + ")";
    }
    f->text += ". Close that program, then press Next again.";
}

}  // namespace

OpenFailure ExplainOpenFailure(const std::string& name, const PortEnvironment& env) {
    OpenFailure f;
    const std::string label = PortLabel(name);
    std::optional<std::string> path;
    if (const std::optional<int> n = ParsePortName(name)) {
        // A COM name has to lead to a device through the port environment; other text is taken as
        // a path and judged by stat below.
        path = ResolvePort(*n, env);
        if (!path) {
            f.kind = OpenFailure::Kind::Absent;
            const std::string link = env.portDir + "/com" + std::to_string(*n);
            struct stat st {};
            // lstat looks at the link itself, so a com link whose target is gone is still found
            // and gets a different message from a port that has no link.
            if (!env.portDir.empty() && ::lstat(link.c_str(), &st) == 0) {
                f.text =
                    label + " is not available: " + link + " does not lead to a serial device.";
            } else {
                // As many as the port page lists: links and bindings count.
                const size_t count = ListPorts(env).size();
                f.text = label + " does not exist: this machine has " + std::to_string(count) +
                         (count == 1 ? " serial port" : " serial ports") +
                         ". Plug the adapter in, choose another port number, or make a link com" +
                         std::to_string(*n) + " to the device in " +
                         (env.portDir.empty() ? std::string("the port directory") : env.portDir) +
                         ".";
            }
            return f;
        }
    } else {
        path = name;
    }
    f.device = *path;

    struct stat st {};
    if (::stat(f.device.c_str(), &st) != 0) {
        f.kind = OpenFailure::Kind::Absent;
        f.text =
            label + " (" + f.device + ") does not exist (any more). Is the adapter plugged in?";
        return f;
    }
    if (!S_ISCHR(st.st_mode)) {
        f.kind = OpenFailure::Kind::NotSerial;
        f.text = label + " (" + f.device + ") is not a serial device.";
        return f;
    }

    // O_NONBLOCK keeps the open from waiting for carrier on a line without a modem, and O_NOCTTY
    // keeps the port from becoming the controlling terminal of this process.
    const int fd = ::open(f.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the lookups below make system calls that can overwrite errno.
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            f.kind = OpenFailure::Kind::PermissionDenied;
            f.group = GroupName(st.st_gid);
            const User user = CurrentUser();
            // The two answers differ after a user is added to a group: the database knows it at
            // once, a running session does not. Not in the database leads to the usermod advice,
            // in the database only to logging in again, in both to the device's permissions.
            f.userInGroup = InGroupDatabase(user, st.st_gid);
            f.sessionHasGroup = InSession(st.st_gid);
            f.text = "Permission denied on " + label + " (" + f.device +
                     "). The device belongs to the group " + f.group + ".";
            if (!f.userInGroup) {
                f.text += " Add yourself to it (sudo usermod -aG " + f.group + " " +
                          (user.name.empty() ? std::string("$USER") : user.name) +
                          "), then log out and back in.";
            } else if (!f.sessionHasGroup) {
                f.text +=
                    " You are a member, but this login session started before you were "
                    "added: log out and back in.";
            } else {
                f.text +=
                    " You are in that group, yet the device does not let the group read and "
                    "write it; check its permissions.";
            }
        } else if (e == EBUSY) {
            DescribeBusy(st, label, env, &f);
        } else if (e == ENXIO || e == ENODEV || e == ENOENT) {
            f.kind = OpenFailure::Kind::Absent;
            f.text = label + " (" + f.device + ") has no hardware behind it.";
        } else {
            f.kind = OpenFailure::Kind::Other;
            f.text = label + " (" + f.device + ") cannot be opened: " + std::strerror(e) + ".";
        }
        return f;
    }
    termios t{};
    // Character devices that are not terminals, such as /dev/null, pass the S_ISCHR test and are
    // turned away here.
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        f.kind = OpenFailure::Kind::NotSerial;
        f.text = label + " (" + f.device + ") is not a serial device.";
        return f;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting. The descriptor is closed before
    // DescribeBusy runs, so this probe is not itself among the openers of the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        DescribeBusy(st, label, env, &f);
        return f;
    }
    ::close(fd);
    // Each step worked, so the cause of the earlier failure has passed. Closing the descriptor
    // also gave up the lock just taken.
    f.kind = OpenFailure::Kind::None;
    f.text = label + " (" + f.device + ") can be opened now; it was perhaps busy for a moment.";
    return f;
}

OpenFailure ExplainOpenFailure(const std::string& name) {
    return ExplainOpenFailure(name, PortEnvironment::Default());
}

OpenFailure ExplainOpenFailure(int portNumber) {
    return ExplainOpenFailure("\\\\.\\COM" + std::to_string(portNumber));
}

}  // namespace platform::comm
