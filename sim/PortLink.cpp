/*
 * Publishes a device under a COM number as a symbolic link in a directory, and takes the link away
 * again. Publish first drops the link this object made earlier, then checks the number, creates
 * the directory, looks for something already in the way and renames the new link into place. The
 * path and target are remembered only once that has worked; Remove, which the destructor also
 * calls, compares them with what is on disk before it deletes.
 */
#include "sim/PortLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace velkor::sim {
namespace {

// Unset and empty come out the same, so an empty variable falls through to the next choice in
// DefaultDirectory.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// mkdir -p; an existing directory is success.
bool MakeDirectories(const std::string& dir, std::string* error) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting past pos skips a leading slash: "/a/b" gives "/a", then "/a/b" when no further
        // slash is found.
        size_t next = dir.find('/', pos + 1);
        partial = dir.substr(0, next);
        pos = next;
        if (partial.empty()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create " + partial + ": " + ErrnoText(errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST also comes back for a plain file of that name, so the result is checked here. stat()
    // follows links, so a link to a directory will do.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a directory";
        return false;
    }
    return true;
}

std::string ReadLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
        // Gone or not a link; Publish then leaves the target out of its message.
        return {};
    }
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

PortLink::~PortLink() { Remove(); }

std::string PortLink::DefaultDirectory() {
    std::string dir = Env("VELKOR_FLASH_PORTS");
    if (!dir.empty()) {
        return dir;
    }
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = Env("HOME");
        // Without HOME the path is relative to the working directory.
        config = (home.empty() ? std::string(".") : home) + "/.config";
    }
    return config + "/velkor-flash/ports";
}

bool PortLink::Publish(const std::string& dir, int number, const std::string& target, bool replace,
                       std::string* error) {
    // Comes before the checks, so a call that fails still withdraws the earlier link.
    Remove();
    if (number < 1 || number > 35) {
        *error = "COM number " + std::to_string(number) + " is not between 1 and 35";
        return false;
    }
    std::string base = dir.empty() ? DefaultDirectory() : dir;
    if (!MakeDirectories(base, error)) {
        return false;
    }
    std::string path = base + "/com" + std::to_string(number);

    struct stat st {};
    // lstat() looks at the link itself, so one that leads nowhere is still found.
    if (!replace && ::lstat(path.c_str(), &st) == 0) {
        bool stale = false;
        if (S_ISLNK(st.st_mode)) {
            std::string old = ReadLink(path);
            struct stat target_st {};
            // A link that already names this target, or whose target no longer resolves, may be
            // replaced unasked. Something other than a link is never stale.
            stale = old == target || ::stat(path.c_str(), &target_st) != 0;
        }
        if (!stale) {
            std::string old = ReadLink(path);
            *error = "COM" + std::to_string(number) + " is already published (" + path +
                     (old.empty() ? std::string() : " -> " + old) +
                     "); stop whatever made it, choose another COM number, or replace it";
            return false;
        }
    }

    // Made under a private name and renamed over the final one: rename is
    // atomic, so a wizard resolving the port sees the old link or the new.
    std::string temp = path + ".new." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        *error = "cannot create the link " + temp + ": " + ErrnoText(errno);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // unlink() may change errno before the message is built.
        int saved = errno;
        ::unlink(temp.c_str());
        *error = "cannot create the link " + path + ": " + ErrnoText(saved);
        return false;
    }
    m_path = path;
    m_target = target;
    return true;
}

void PortLink::Remove() {
    if (m_path.empty()) {
        return;
    }
    // Another process may have put its own link at this path since; one with a different target is
    // left alone.
    if (ReadLink(m_path) == m_target) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
    m_target.clear();
}

}  // namespace velkor::sim
