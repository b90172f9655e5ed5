// The port page against real pseudo-terminals: which device a number opens,
// why one cannot be opened, and that a retry after a failure works.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "SimWizardFixture.h"
#include "app/Globals.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"

extern char** environ;

namespace {

constexpr const char* kOpenError =
    "Communication Error (cp)\nCommPort in Use or does not exist\nPlease chose the communications "
    "port "
    "that the VELKOR is on and Press NEXT\r\nor press CANCEL to exit the wizard.";

// Another program that holds the port, as a terminal program would: flock(1)
// on the device, in its own process group so that all of it can be ended.
class PortHolder {
public:
    explicit PortHolder(const std::string& device) : m_device(device) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        // --close: the lock stays with flock itself, not with its child.
        const char* argv[] = {"flock", "--exclusive", "--close", device.c_str(),
                              "sleep", "60",          nullptr};
        if (posix_spawnp(&m_pid, "flock", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawnattr_destroy(&attr);
        m_held = m_pid && WaitUntil(false);
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Held() const { return m_held; }
    void Release() {
        if (!m_pid) return;
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_held = !WaitUntil(true);
    }

private:
    // Polls our own try at the lock until it comes out as wanted (5 s at most).
    bool WaitUntil(bool free) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) ::close(fd);
            if (got == free) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string m_device;
    pid_t m_pid = 0;
    bool m_held = false;
};

using PortPage = SimWizardFixture;

TEST_F(PortPage, NoSuchPortThenAPortHeldByAnotherProgramThenARetryThatWorks) {
    Device& device = StartDevice(DeviceOptions(1));
    PortHolder holder(device.SlavePath());
    ASSERT_TRUE(holder.Held());

    std::string shownForCom1, shownForCom35, whyCom35, whyCom1;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [&, this] {
                shownForCom1 = PortDeviceText();
                TypeInto(res::IDC_PORT_EDIT, "35");
            })
        .Then(
            "COM35 described", [this] { return PortDeviceText().rfind("COM35", 0) == 0; },
            [&, this] {
                shownForCom35 = PortDeviceText();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the first message",
            [this] { return m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox(); },
            [&, this] {
                EXPECT_EQ(ActivePage(), kPort);
                whyCom35 = PortDeviceText();
                Press(ui::ID_WIZNEXT);  // again: the same message
            })
        .Then(
            "the second message",
            [this] { return m_backend.messageBoxes.size() == 2 && !m_backend.OpenMessageBox(); },
            [&, this] {
                EXPECT_EQ(ActivePage(), kPort);
                TypeInto(res::IDC_PORT_EDIT, "1");
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the held port's message",
            [this] { return m_backend.messageBoxes.size() == 3 && !m_backend.OpenMessageBox(); },
            [&, this] {
                EXPECT_EQ(ActivePage(), kPort);
                EXPECT_EQ(g_port, nullptr) << "a failed Next keeps nothing open";
                whyCom1 = PortDeviceText();
                holder.Release();
                EXPECT_FALSE(holder.Held());
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [this] {
                EXPECT_NE(g_port, nullptr);
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);

    EXPECT_EQ(m_backend.messageBoxes,
              (std::vector<std::string>{kOpenError, kOpenError, kOpenError}));
    // Beside the number: the device it opens, or that there is none ...
    EXPECT_NE(shownForCom1.find(device.SlavePath()), std::string::npos) << shownForCom1;
    EXPECT_NE(shownForCom1.find("pseudo-terminal"), std::string::npos) << shownForCom1;
    EXPECT_NE(shownForCom35.find("no serial device"), std::string::npos) << shownForCom35;
    // ... and after a failure, why, in words a user can act on.
    EXPECT_NE(whyCom35.find("COM35 does not exist"), std::string::npos) << whyCom35;
    EXPECT_NE(whyCom1.find("in use by another program"), std::string::npos) << whyCom1;
    EXPECT_NE(whyCom1.find("flock"), std::string::npos) << whyCom1;
}

// Text in the port box that is not a whole number from 1 to 35.
class NotAPortNumber : public SimWizardFixture,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(NotAPortNumber, OpensTheLastValidNumberAndShowsIt) {
    // The device is on COM2, the last number typed that was valid; COM1,
    // where the box starts, leads nowhere.
    Device& device = StartDevice(DeviceOptions(2));
    ASSERT_EQ(::symlink("/nonexistent", (PortDir() + "/com1").c_str()), 0);
    std::string boxAfterNext;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] { TypeInto(res::IDC_PORT_EDIT, "2"); })
        .Then(
            "COM2 described", [this] { return PortDeviceText().rfind("COM2 opens", 0) == 0; },
            [this] {
                TypeInto(res::IDC_PORT_EDIT, GetParam());
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                boxAfterNext = PortBoxText();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_TRUE(m_backend.messageBoxes.empty());
    EXPECT_EQ(boxAfterNext, "2");
    (void)device;
}

INSTANTIATE_TEST_SUITE_P(Texts, NotAPortNumber,
                         ::testing::Values("abc", "0", "36", "", "-1", "2.5", "99999", "2 "));

TEST_F(PortPage, ComingBackFromTheFlashPageReleasesThePortAndItOpensAgain) {
    Device& device = StartDevice(DeviceOptions(1));
    const std::string file = WriteFile("fw.bin", std::string(100, 'x'));
    Win32ComLink* first = nullptr;
    ToFlashPage(file);
    m_user
        // Back at once, perhaps before the serial thread has run at all:
        // the stop must still wait for its workers.
        .Then(
            "the flash page",
            [this] { return OnPage(kFlash) && FlashStatus() == "Please turn on your VELKOR now"; },
            [&, this] {
                first = g_port;
                Press(ui::ID_WIZBACK);
            })
        .Then(
            "the instructions page",
            [this] { return OnPage(kInstructions) && !m_backend.OpenMessageBox(); },
            [this] { Press(ui::ID_WIZBACK); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [this] {
                EXPECT_FALSE(g_flashFile.IsOpen());
                Press(ui::ID_WIZBACK);
            })
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] {
                EXPECT_EQ(LiveReceiveWorkers(), 0) << "the workers are gone before the port";
                EXPECT_EQ(g_port, nullptr);
                EXPECT_EQ(g_channel, nullptr);
                EXPECT_EQ(g_lineSettings, nullptr);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page again", [this] { return OnPage(kFile); },
            [this] { Press(ui::IDCANCEL); });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_NE(first, nullptr);
    // Only the flash page's message: the same port opened again.
    EXPECT_EQ(m_backend.messageBoxes,
              (std::vector<std::string>{"Error, cannot communicate with the VELKOR"}));
    (void)device;
}

}  // namespace
