// The comN link that makes a pseudo-terminal look like COM n to the wizard.
//
// Principles of operation:
//  - The wizard resolves COM n through a link named comN in its port
//    directory before it looks at real serial devices, so publishing a port
//    is one symlink: <dir>/comN -> /dev/pts/M.
//  - The directory is the one given, else $VELKOR_FLASH_PORTS, else
//    $XDG_CONFIG_HOME/velkor-flash/ports, else ~/.config/velkor-flash/ports
//    (the wizard's own order). It is created when missing.
//  - A link already there is kept unless it is stale (its target is gone, or
//    it is the very slave we are about to publish: devpts hands out the lowest
//    free number, so a simulator killed without cleaning up usually left a
//    link to the path we get next) or the caller asked to replace it. The new
//    link is made beside the old one and renamed over it, so the wizard never
//    sees a moment without one.
//  - Remove() takes the link away only while it still points where we put it;
//    another simulator that replaced it keeps its own.
#pragma once

#include <string>

namespace velkor::sim {

class PortLink {
public:
    PortLink() = default;
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // The port directory the wizard reads when it is given none.
    static std::string DefaultDirectory();

    // Publishes target as COM `number` (1 to 35) in dir (empty: the default).
    // On failure returns false and says why in *error.
    bool Publish(const std::string& dir, int number, const std::string& target, bool replace,
                 std::string* error);
    void Remove();

    // <dir>/comN while published, else empty.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_target;
};

}  // namespace velkor::sim
