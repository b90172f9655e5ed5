// The port page against real pseudo-terminals: which device a number opens,
// why one cannot be opened, and that a retry after a failure works.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "SimWizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/comm/PortNames.h"
#include "platform/ui/Control.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "state/RunOptions.h"
#include "tests/support/wait/WaitUntil.h"

// POSIX leaves this declaration to the program. PortHolder passes it to posix_spawnp so that
// flock, which has to find sleep on its PATH, runs with the test's own environment.
extern char** environ;

namespace {

// Compared whole with what the backend recorded, so wording, spacing and the mix of \n and \r\n
// must match the program's message to the character.
constexpr const char* kOpenError =
    "Communication Error (cp)\nCommPort in Use or does not exist\nPlease chose the communications "
    "port "
    "that the VELKOR is on and Press NEXT\r\nor press CANCEL to exit the wizard.";

// Another program that holds the port, as a terminal program would: flock(1)
// on the device, in its own process group so that all of it can be ended.
class PortHolder {
public:
    // Returns once our own try at the lock is refused, or after 5 s. A failed start throws
    // nothing: it leaves Held() false, which the test has to assert before it relies on the port
    // being taken.
    explicit PortHolder(const std::string& device) : m_device(device) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which is what lets Release()
        // signal -m_pid and reach sleep as well as flock. It takes effect only with the SETPGROUP
        // flag set above.
        posix_spawnattr_setpgroup(&attr, 0);
        // --close: the lock stays with flock itself, not with its child.
        const char* argv[] = {"flock", "--exclusive", "--close", device.c_str(),
                              "sleep", "60",          nullptr};
        // posix_spawnp reports failure by its return value and then leaves the pid unspecified.
        // Zero stands for "no child", so that Release() never signals a group that is not ours.
        if (posix_spawnp(&m_pid, "flock", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawnattr_destroy(&attr);
        // A successful spawn says only that the process exists, not that flock has reached its
        // lock, hence the wait until the lock is no longer free.
        m_held = m_pid && WaitUntil(false);
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Held() const { return m_held; }
    // Ends the whole group, reaps flock and then waits for the lock to come free. A second call
    // does nothing because m_pid is 0 by then, so the destructor may follow an explicit Release().
    void Release() {
        if (!m_pid) return;
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        // Held() turns false only when our own try got the lock. If it is still refused after 5 s,
        // m_held stays true and the test's check on Held() fails.
        m_held = !WaitUntil(true);
    }

private:
    // Polls our own try at the lock until it comes out as wanted (5 s at most).
    bool WaitUntil(bool free) const {
        // The qualified name is needed: inside the class, the member of the same name hides the
        // shared helper.
        return vftest::WaitUntil(
            [&] {
                // O_NOCTTY keeps the terminal from becoming the test's controlling one, and
                // O_NONBLOCK keeps the open from waiting for a carrier. Each try opens the device
                // anew because an flock belongs to the open file description.
                const int fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                // Closing also gives back a lock this try has just got, so the probe itself does
                // not keep the port from the wizard.
                if (fd >= 0) ::close(fd);
                return got == free;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(5));
    }

    std::string m_device;
    pid_t m_pid = 0;
    bool m_held = false;
};

using PortPage = SimWizardFixture;

// COM35 is refused twice and the held COM1 once, then COM1 opens as soon as the holder lets go.
// The steps run inside RunWizard(), so they store the texts they see in locals that are checked
// after it returns.
TEST_F(PortPage, NoSuchPortThenAPortHeldByAnotherProgramThenARetryThatWorks) {
    Device& device = StartDevice(DeviceOptions(1));
    PortHolder holder(device.SlavePath());
    // Without the lock in place the third Next would open COM1, and the steps after it would wait
    // for a message that never comes.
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
                // The condition waits for the message to be recorded and its box closed, so this
                // Next goes to the page and not to a sheet still waiting behind a box.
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
                // Returns after the lock was seen free, so the Next below cannot meet what is left
                // of the old holder.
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

    // The message is the same for a missing port and a busy one. What tells the two causes apart
    // is the line beside the number, checked below.
    EXPECT_EQ(m_backend.messageBoxes,
              (std::vector<std::string>{kOpenError, kOpenError, kOpenError}));
    // Beside the number: the device it opens, or that there is none ...
    EXPECT_NE(shownForCom1.find(device.SlavePath()), std::string::npos) << shownForCom1;
    EXPECT_NE(shownForCom1.find("pseudo-terminal"), std::string::npos) << shownForCom1;
    EXPECT_NE(shownForCom35.find("no serial device"), std::string::npos) << shownForCom35;
    // ... and after a failure, why, in words a user can act on.
    EXPECT_NE(whyCom35.find("COM35 does not exist"), std::string::npos) << whyCom35;
    EXPECT_NE(whyCom1.find("in use by another program"), std::string::npos) << whyCom1;
    // flock is the name of the program PortHolder started: the line names who has the port, not
    // just that someone has.
    EXPECT_NE(whyCom1.find("flock"), std::string::npos) << whyCom1;
}

// What the box holds decides what is opened: a whole number from 1 to 35
// (spaces around it aside), or nothing at all.
struct BoxRow {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    const char* typed;
    const char* shown;  // under the box; a prefix when the port is opened
    bool opens;         // COM7, where the device is
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const BoxRow& row, std::ostream* os) { *os << row.name; }

// WithParamInterface, not TestWithParam: the fixture already brings in ::testing::Test, and a
// second copy of that base would make the class ambiguous.
class PortBox : public SimWizardFixture, public ::testing::WithParamInterface<BoxRow> {};

// With "abc" the line says it is no port number, Next leaves the page and the box as they were,
// and the 7 typed afterwards opens COM7. With "07" the first Next opens COM7 and the box then
// reads "7".
TEST_P(PortBox, OpensTheNumberShownOrNothing) {
    const BoxRow& row = GetParam();
    StartDevice(DeviceOptions(7));
    std::string shown, box, shownAfterNext;
    bool openedAfterNext = false;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] { TypeInto(res::IDC_PORT_EDIT, GetParam().typed); })
        .Do("the number typed",
            [&, this] {
                shown = PortDeviceText();
                Press(ui::ID_WIZNEXT);
            })
        .Do("Next handled",
            [&, this] {
                box = PortBoxText();
                shownAfterNext = PortDeviceText();
                // Has to be noted before the 7 is typed below: by the end of the run every row has
                // opened COM7, so a later look could not tell the rows apart.
                openedAfterNext = g_port != nullptr;
                if (OnPage(kPort)) {
                    // Nothing opened: a number that is one goes on.
                    TypeInto(res::IDC_PORT_EDIT, "7");
                    Press(ui::ID_WIZNEXT);
                }
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [this] {
                ASSERT_NE(g_port, nullptr);
                // PortIndex() counts from 0, so COM7 has index 6.
                EXPECT_EQ(g_port->PortIndex(), 6) << "COM7";
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    // The streamed part is evaluated only when the check fails, that is when there is an element 0
    // to read.
    EXPECT_TRUE(m_backend.messageBoxes.empty()) << m_backend.messageBoxes[0];
    // rfind from position 0 can match only at the start, so this is a prefix test. The rows that
    // open need it, as the device's path follows "COM7 opens ".
    EXPECT_EQ(shown.rfind(row.shown, 0), 0u) << shown;
    EXPECT_EQ(openedAfterNext, row.opens);
    if (!row.opens) {
        EXPECT_EQ(box, row.typed) << "the box keeps what the user typed";
        // The refusal is already on show while typing. Next adds neither a new line nor a message
        // box.
        EXPECT_EQ(shownAfterNext, shown);
    } else {
        EXPECT_EQ(box, "7");
    }
}

// 0 and 36 lie just outside the two ends of the range. A whole number out of range is shown as
// COMn, while text that is not one, "-1" and "7.5" included, is quoted back.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortBox,
    ::testing::Values(BoxRow{"Zero", "0", "COM0: port numbers run from 1 to 35", false},
                      BoxRow{"ThirtySix", "36", "COM36: port numbers run from 1 to 35", false},
                      BoxRow{"NinetyNine", "99", "COM99: port numbers run from 1 to 35", false},
                      BoxRow{"Letters", "abc",
                             "\"abc\" is not a port number: port numbers run from 1 to 35", false},
                      BoxRow{"Nothing", "", "No port number: port numbers run from 1 to 35", false},
                      BoxRow{"Negative", "-1",
                             "\"-1\" is not a port number: port numbers run from 1 to 35", false},
                      BoxRow{"AFraction", "7.5",
                             "\"7.5\" is not a port number: port numbers run from 1 to 35", false},
                      BoxRow{"SevenWithSpaces", " 7 ", "COM7 opens ", true},
                      BoxRow{"SevenWithALeadingZero", "07", "COM7 opens ", true}),
    [](const ::testing::TestParamInfo<BoxRow>& p) { return p.param.name; });

// The command line fills the page in: --port as a number or as a device
// path, --speed.
class PortOptions : public SimWizardFixture {
protected:
    // The options and the port bindings are reset so that a port named by one test cannot change
    // what a number means to the next one in the same process.
    void TearDown() override {
        SimWizardFixture::TearDown();
        m_app.m_runOptions = {};
        platform::comm::ClearPortBindings();
    }

    // The defaults differ from what the tests expect, so a step that never ran shows up as a
    // failed comparison.
    struct Seen {
        std::string box, shown, afterNext;
        bool checked38400 = false;
        int baud = 0;
    };

    // Runs to the port page with these options, looks, presses Next;
    // returns what was seen there, and on the file page or after the
    // refusal cancels.
    Seen Run(const RunOptions& options) {
        // Must be set before the wizard runs, as the first step already expects the page to be
        // filled in from the options.
        m_app.m_runOptions = options;
        Seen seen;
        ToPortPage();
        m_user
            .Then(
                "the port page", [this] { return OnPage(kPort); },
                [&, this] {
                    seen.box = PortBoxText();
                    seen.shown = PortDeviceText();
                    seen.checked38400 =
                        ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), res::IDC_BAUD38400)
                            ->IsChecked();
                    // The button and the global are noted separately: one is what the user sees,
                    // the other the speed the program holds.
                    seen.baud = g_baudRate;
                    Press(ui::ID_WIZNEXT);
                })
            .Then(
                "Next handled", [this] { return !m_backend.OpenMessageBox(); },
                [&, this] {
                    // The condition holds after a success and after a refusal alike, so this step
                    // may find the file page or still the port page. Cancel ends the run from
                    // both.
                    seen.afterNext = PortDeviceText();
                    Press(ui::IDCANCEL);
                });
        EXPECT_EQ(RunWizard(), ui::IDCANCEL);
        return seen;
    }
};

TEST_F(PortOptions, ANumberIsTypedInAndTheSpeedChosen) {
    StartDevice(DeviceOptions(7));
    RunOptions options;
    options.port = "7";
    options.speed = 38400;
    const Seen seen = Run(options);
    EXPECT_EQ(seen.box, "7");
    EXPECT_EQ(seen.shown.rfind("COM7 opens " + m_device->SlavePath(), 0), 0u) << seen.shown;
    EXPECT_TRUE(seen.checked38400);
    EXPECT_EQ(seen.baud, 38400);
    EXPECT_TRUE(m_backend.messageBoxes.empty());
}

// A number out of range is refused in the device line alone. The message box comes when the number
// is valid but its device cannot be opened, as in the /dev/null test below.
TEST_F(PortOptions, ANumberOutOfRangeIsRefusedAsIfTyped) {
    StartDevice(DeviceOptions(7));
    RunOptions options;
    options.port = "99";
    const Seen seen = Run(options);
    EXPECT_EQ(seen.box, "99");
    EXPECT_EQ(seen.shown, "COM99: port numbers run from 1 to 35");
    EXPECT_EQ(g_port, nullptr);
    EXPECT_TRUE(m_backend.messageBoxes.empty());
}

// Has its own steps instead of Run(), because it must reach the file page and ask the open port
// for its index.
TEST_F(PortOptions, ADevicePathOpensThatDeviceUnderItsOwnNumber) {
    StartDevice(DeviceOptions(7));
    RunOptions options;
    options.port = m_device->SlavePath();
    int index = -1;
    m_app.m_runOptions = options;
    ToPortPage();
    std::string box, shown;
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [&, this] {
                box = PortBoxText();
                shown = PortDeviceText();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                // Read while the wizard is still on the file page. -1 means that no port was open,
                // which no real index can equal.
                index = g_port ? g_port->PortIndex() : -1;
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_EQ(box, "7") << "the number the list gives the path";
    EXPECT_EQ(shown.rfind("COM7 opens " + m_device->SlavePath(), 0), 0u) << shown;
    EXPECT_NE(shown.find("as named for this run"), std::string::npos) << shown;
    EXPECT_EQ(index, 6);
}

TEST_F(PortOptions, APathThatIsNoSerialDeviceGetsAFreeNumberAndIsRefusedOnNext) {
    StartDevice(DeviceOptions(1));
    RunOptions options;
    options.port = "/dev/null";
    const Seen seen = Run(options);
    // Which number is free depends on the machine, so the expected texts are built from what the
    // box showed.
    const std::string number = seen.box;
    EXPECT_NE(number, "1") << "COM1 is the device's";
    // The path is given a number and described as if it would open. That it is no serial device
    // comes out only when Next tries it.
    EXPECT_EQ(seen.shown.rfind("COM" + number + " opens /dev/null", 0), 0u) << seen.shown;
    EXPECT_EQ(m_backend.messageBoxes, std::vector<std::string>{kOpenError});
    EXPECT_EQ(seen.afterNext, "COM" + number + " (/dev/null) is not a serial device.");
    EXPECT_EQ(g_port, nullptr);
}

TEST_F(PortPage, TheCountOfPortsAgreesWithTheList) {
    // COM1 by the device's link, COM3 by a link of our own: the list has
    // both (and whatever this machine has), and so has the count.
    StartDevice(DeviceOptions(1));
    // A link named com3 is enough to be listed, whatever it points to, so the count can be checked
    // without a second device.
    ASSERT_EQ(::symlink("/dev/null", (PortDir() + "/com3").c_str()), 0);
    size_t rows = 0;
    std::string why;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] { TypeInto(res::IDC_PORT_EDIT, "35"); })
        .Do("COM35 typed", [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the message",
            [this] { return !m_backend.messageBoxes.empty() && !m_backend.OpenMessageBox(); },
            [&, this] {
                // Rows and text are taken in the same step, after the refusal, so both describe
                // the same moment.
                rows = ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), res::IDC_PORT_LIST)
                           ->Items()
                           .size();
                why = PortDeviceText();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    // COM1 and COM3 are certain and the machine may add more. With two rows the text looked for is
    // "this machine has 2 serial ports."
    ASSERT_GE(rows, 2u);
    const std::string count = "this machine has " + std::to_string(rows) +
                              (rows == 1 ? " serial port." : " serial ports.");
    EXPECT_NE(why.find(count), std::string::npos) << why;
}

// Walks back page by page from the flash page and checks on the port page that the port, its
// channel, its line settings and the workers are gone, then opens the same port again.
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
    // Shows that a port was open before going back. The pointer is only compared with null and
    // never followed, since its object may be gone by now.
    EXPECT_NE(first, nullptr);
    // Only the flash page's message: the same port opened again.
    EXPECT_EQ(m_backend.messageBoxes,
              (std::vector<std::string>{"Error, cannot communicate with the VELKOR"}));
    (void)device;
}

// What a number stands for is worked out once, when the port opens: the
// flash's log names the device that was opened, and the port watch watches
// it, even when by the time the flash begins the number names another
// device (an adapter replugged, a link changed).
TEST_F(PortPage, TheFlashSpeaksOfTheDeviceThatWasOpenedThoughItsNumberNowNamesAnother) {
    Device& device = StartDevice(DeviceOptions(1));
    const std::string file = WriteFile("fw.bin", std::string(100, 'x'));
    // Both ends stay open until the test is over: once the master is closed, the path in other no
    // longer names a usable terminal.
    int master = -1, slave = -1;
    char other[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, other, nullptr, nullptr), 0);
    const std::string link = PortDir() + "/com1";
    std::string log;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] {
                TypeInto(res::IDC_PORT_EDIT, "1");
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                EXPECT_EQ(g_run->port.number, 1);
                EXPECT_EQ(g_run->port.device, device.SlavePath());
                // Another device takes the number while the user picks the file.
                std::filesystem::remove(link);
                // The old link is removed first because create_symlink fails on a name that
                // exists.
                std::filesystem::create_symlink(other, link);
                // Confirms the premise: COM1 now leads to the other terminal. Without it the
                // checks below would pass even if nothing had been swapped.
                ASSERT_EQ(platform::comm::ResolvePort(1).value_or(""), other);
                TypeInto(res::IDC_FILENAME, file);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the switch-on request",
            [this] { return OnPage(kFlash) && FlashStatus() == "Please turn on your VELKOR now"; },
            [&, this] {
                // The log is copied while the flash page is up, before Cancel ends the run.
                log = FlashLog();
                EXPECT_EQ(g_run->port.device, device.SlavePath());
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_NE(log.find("Port:          COM1, " + device.SlavePath() + ": pseudo-terminal"),
              std::string::npos)
        << log;
    // The second terminal's path must be absent altogether, so a log that named both devices would
    // fail too.
    EXPECT_EQ(log.find(other), std::string::npos) << log;
    ::close(master);
    ::close(slave);
}

}  // namespace
