// How the simulator publishes its port as COM n for the wizard.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SimFixture.h"
#include "sim/PortLink.h"

namespace {

namespace fs = std::filesystem;
using velkor::sim::PortLink;

// Returns an empty string where the path is missing or is no link, so a comparison fails with a
// message instead of an exception ending the test.
std::string LinkTarget(const std::string& path) {
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

using DevicePort = SimFixture;

TEST_F(DevicePort, LinkNamesTheSlaveWhileRunningAndGoesWithStop) {
    Connect(Fast());
    const std::string link = m_dir + "/ports/com7";
    EXPECT_EQ(m_device->LinkPath(), link);
    EXPECT_EQ(LinkTarget(link), m_device->SlavePath());
    struct stat st {};
    // stat follows the link, so this looks at the terminal device behind it, not at the link.
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    m_device->Stop();
    // symlink_status does not follow the link. A plain exists would also be false for a link left
    // behind with its target gone, and would miss the leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(DevicePort, StaleLinkIsReplacedLiveOneIsKeptUnlessAskedTo) {
    const std::string dir = m_dir + "/ports";
    fs::create_directories(dir);
    // The target does not exist, which is what makes this link stale.
    fs::create_symlink("/dev/pts/does-not-exist", dir + "/com7");
    Connect(Fast());  // stale: taken over
    EXPECT_EQ(LinkTarget(dir + "/com7"), m_device->SlavePath());

    // A second device on the same number would steal a live port.
    Device second(Fast());
    EXPECT_FALSE(second.Start());
    EXPECT_NE(second.LastError().find("already published"), std::string::npos)
        << second.LastError();
    // The refused start must not have touched the link.
    EXPECT_EQ(LinkTarget(dir + "/com7"), m_device->SlavePath());

    Device::Options replacing = Fast();
    replacing.replaceLink = true;
    Device third(replacing);
    ASSERT_TRUE(third.Start()) << third.LastError();
    EXPECT_EQ(LinkTarget(dir + "/com7"), third.SlavePath());
    // The first one stopping leaves the third one's link alone.
    m_device->Stop();
    // The link has the first device's name but no longer its slave as target, so the first device
    // must not remove it.
    EXPECT_EQ(LinkTarget(dir + "/com7"), third.SlavePath());
    third.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/com7")));
}

TEST_F(DevicePort, DefaultDirectoryFollowsTheWizardsOrder) {
    const char* saved[] = {getenv("VELKOR_FLASH_PORTS"), getenv("XDG_CONFIG_HOME"), getenv("HOME")};
    // Copied before the first setenv, which may invalidate the pointers from getenv. Afterwards
    // those serve only to tell an unset variable from an empty one. The checks below are EXPECTs
    // so that a failure still reaches the restoring loop.
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                saved[2] ? saved[2] : ""};
    ::setenv("VELKOR_FLASH_PORTS", "/a/ports", 1);
    ::setenv("XDG_CONFIG_HOME", "/b", 1);
    ::setenv("HOME", "/c", 1);
    EXPECT_EQ(PortLink::DefaultDirectory(), "/a/ports");
    ::unsetenv("VELKOR_FLASH_PORTS");
    EXPECT_EQ(PortLink::DefaultDirectory(), "/b/velkor-flash/ports");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty XDG_CONFIG_HOME counts as unset, so HOME decides.
    EXPECT_EQ(PortLink::DefaultDirectory(), "/c/.config/velkor-flash/ports");
    const char* names[] = {"VELKOR_FLASH_PORTS", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i] != nullptr) {
            ::setenv(names[i], keep[i].c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

TEST_F(DevicePort, BadComNumberAndBadSpeedFailToStartAndLeaveNothing) {
    Device::Options badCom = Fast();
    // One above 35, the highest number the command line accepts.
    badCom.com = 36;
    Device first(badCom);
    EXPECT_FALSE(first.Start());
    EXPECT_FALSE(first.PowerOn());
    Device::Options badBaud = Fast();
    badBaud.baud = 9600;
    Device second(badBaud);
    EXPECT_FALSE(second.Start());
    // The second device kept number 7, so its bad speed must be refused without a link staying
    // behind.
    EXPECT_FALSE(fs::exists(m_dir + "/ports/com7"));
}

}  // namespace
