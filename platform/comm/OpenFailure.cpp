#include "platform/comm/OpenFailure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/comm/CommTypes.h"
#include "platform/comm/ProcessTable.h"
#include "platform/comm/TtyOpen.h"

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

// The device node is only looked at (stat), never opened: /proc/locks names
// it by device number and inode.
void FindHolder(const PortEnvironment& env, OpenFailure* f) {
    const ProcessTable processes(env.procDir);
    struct stat st {};
    if (::stat(f->device.c_str(), &st) == 0) f->holderPid = FlockHolder(st, env.procDir);
    // Otherwise: another process with the device open, where we may look.
    if (!f->holderPid) {
        const std::vector<int> openers = processes.OpenersOf(f->device);
        if (!openers.empty()) f->holderPid = openers.front();
    }
    if (f->holderPid) f->holderName = processes.CommandName(f->holderPid);
}

void FindGroup(OpenFailure* f) {
    struct stat st {};
    if (::stat(f->device.c_str(), &st) != 0) return;
    f->group = GroupName(st.st_gid);
    const User user = CurrentUser();
    f->userName = user.name;
    f->userInGroup = InGroupDatabase(user, st.st_gid);
    f->sessionHasGroup = InSession(st.st_gid);
}

// The device a name stands for, found as the driver's open finds it.
std::optional<std::string> DeviceOf(const std::string& name, const PortEnvironment& env) {
    if (const std::optional<int> n = ParsePortName(name)) return ResolvePort(*n, env);
    return name;
}

CommError Refusal(CommError::Kind kind, const char* call, int e, const std::string& device) {
    CommError error;
    error.kind = kind;
    error.code = kind == CommError::Kind::kAbsent || kind == CommError::Kind::kNotSerial
                     ? ERROR_FILE_NOT_FOUND
                     : ERROR_GEN_FAILURE;
    error.call = call;
    error.osCode = e;
    error.device = device;
    return error;
}

}  // namespace

OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause,
                               const PortEnvironment& env) {
    using Kind = OpenFailure::Kind;
    using Absence = OpenFailure::Absence;
    OpenFailure f;
    f.kind = cause.kind;
    f.cause = cause;
    f.label = PortLabel(name);
    f.device = cause.device;
    if (f.device.empty() && cause.kind != Kind::kAbsent) {
        // A record that names no device (an open that succeeded, or a
        // refusal given only as a code): the one the name leads to.
        if (const std::optional<std::string> path = DeviceOf(name, env)) f.device = *path;
    }
    switch (cause.kind) {
        case Kind::kNone:
        case Kind::kNotSerial:
            break;
        case Kind::kAbsent:
            if (!f.device.empty()) {
                f.absence = cause.osCode == ENXIO || cause.osCode == ENODEV ? Absence::kNoHardware
                                                                            : Absence::kDeviceGone;
            } else if (const std::optional<int> n = ParsePortName(name)) {
                // The number led to no device: what there is instead.
                f.number = *n;
                f.link = env.portDir + "/com" + std::to_string(*n);
                struct stat st {};
                if (!env.portDir.empty() && ::lstat(f.link.c_str(), &st) == 0) {
                    f.absence = Absence::kLinkLeadsNowhere;
                } else {
                    f.absence = Absence::kNoSuchNumber;
                    f.portDir = env.portDir;
                    // As many as the port page lists: links and bindings count.
                    for (const PortInfo& p : ListPorts(env)) f.ports.push_back(p.number);
                }
            } else {
                f.device = name;
                f.absence = Absence::kDeviceGone;
            }
            break;
        case Kind::kPermissionDenied:
            FindGroup(&f);
            break;
        case Kind::kBusy:
            FindHolder(env, &f);
            break;
        case Kind::kOther:
            f.systemText = cause.osCode != 0 ? std::string(std::strerror(cause.osCode))
                                             : "error " + std::to_string(cause.code);
            break;
    }
    return f;
}

OpenFailure ExplainOpenFailure(const std::string& name, const CommError& cause) {
    return ExplainOpenFailure(name, cause, PortEnvironment::Default());
}

OpenFailure ExplainOpenFailure(int portNumber, const CommError& cause) {
    return ExplainOpenFailure("\\\\.\\COM" + std::to_string(portNumber), cause);
}

CommError ProbeOpen(const std::string& name, const PortEnvironment& env) {
    const std::optional<std::string> path = DeviceOf(name, env);
    if (!path) return Refusal(CommError::Kind::kAbsent, "ResolvePort", 0, "");
    // Looked at before it is opened, so that a node that is no device is
    // never opened at all.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0)
        return Refusal(CommError::Kind::kAbsent, "stat", errno, *path);
    if (!S_ISCHR(st.st_mode)) return Refusal(CommError::Kind::kNotSerial, "stat", 0, *path);
    return ProbeTty(*path);
}

CommError ProbeOpen(int portNumber) {
    return ProbeOpen("\\\\.\\COM" + std::to_string(portNumber), PortEnvironment::Default());
}

}  // namespace platform::comm
