// The port page on made-up machines: adapters without a port listed after
// the ports (choosing one says what to do), ModemManager's claim on the
// chosen port beside it, and the wait before opening a port that has just
// appeared while ModemManager may be probing it.
#include <stdlib.h>

#include <string>
#include <vector>

#include "FakeMachine.h"
#include "WizardFixture.h"
#include "platform/thread/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"
#include "res/Resources.h"
#include "state/Globals.h"

namespace {

// The sysroot only: the fixture's own port folder stays.
class SysrootOnly {
public:
    // The variable belongs to the whole process, and the final 1 replaces a value already set. It
    // therefore has to be taken back when the object dies, or the next test in this process would
    // look at a machine that is gone.
    explicit SysrootOnly(const std::string& root) {
        ::setenv("VELKOR_FLASH_SYSROOT", root.c_str(), 1);
    }
    ~SysrootOnly() { ::unsetenv("VELKOR_FLASH_SYSROOT"); }
};

class PortNotes : public WizardFixture {
protected:
    // A desk with two adapters: one with a port, the other held by brltty, so the page has two
    // rows to show. ModemManager runs too, for the tests of its claim and of the wait. A test that
    // skips this call starts with none of them.
    void Desk() {
        tty = m_machine.Plug({"1-2", "0403", "6001", "FT232R USB UART", "FTDI", "A50285BI",
                              "ftdi_sio", "ttyUSB0", 3});
        // The empty eighth field leaves this adapter without a port. Its closing 5 is the number
        // UsbfsNode(5) takes below, which is how process 812 comes to hold this very adapter.
        m_machine.Plug({"1-1", "1a86", "7523", "USB Serial", "", "", "usbfs", "", 5});
        m_machine.Process(812, "brltty", {m_machine.UsbfsNode(5)});
        m_machine.Process(700, "ModemManager");
    }
    // Asks the list control afresh on each call, so a step's condition can poll it until a row
    // arrives.
    std::vector<std::string> Rows() const {
        return ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), res::IDC_PORT_LIST)->Items();
    }
    vftest::FakeMachine m_machine;
    // Must stay below m_machine: members are built in order of declaration, and this one needs the
    // machine's root. Going down in reverse order, it unsets the variable before the machine is
    // destroyed.
    SysrootOnly m_sysroot{m_machine.Root().string()};
    std::string tty;
};

TEST_F(PortNotes, AnAdapterWithoutAPortIsListedAndModemManagersClaimIsSaid) {
    Desk();
    std::vector<std::string> rows;
    std::string deviceLine;
    std::string advice;
    std::string box;
    const std::string adviceStart =
        "USB 1a86:7523 (CH340, USB Serial) is plugged in but has no port: brltty, the braille "
        "display service, has taken it (process 812).";
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort) && !Rows().empty(); },
            [&, this] {
                // Both are read before the selection, because choosing the adapter's row replaces
                // the text beside the port. Adapters come after the ports, so with two rows the
                // index chosen is 2 - 1 = 1.
                rows = Rows();
                deviceLine = PortDeviceText();
                ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), res::IDC_PORT_LIST)
                    ->UserSelect(static_cast<int>(rows.size()) - 1);
            })
        .Then(
            "the adapter's advice",
            [&, this] { return PortDeviceText().rfind(adviceStart, 0) == 0; },
            [&, this] {
                advice = PortDeviceText();
                box = PortBoxText();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(m_timedOut);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rfind("COM1\t" + tty + "\tFTDI FT232R USB UART (USB 0403:6001)", 0), 0u)
        << rows[0];
    EXPECT_EQ(rows[1],
              "-\tUSB 1a86:7523 (CH340, USB Serial)\tno port: taken by brltty (braille display "
              "service)");
    // The leading line break is part of the check: the ModemManager note starts a line of its own
    // below the port's description.
    EXPECT_NE(deviceLine.find("\nModemManager is running (process 700) and COM1 (" + tty +
                              ") is not marked for it to ignore"),
              std::string::npos)
        << deviceLine;
    EXPECT_NE(advice.find("sudo systemctl mask brltty-udev.service"), std::string::npos) << advice;
    EXPECT_EQ(box, "1") << "the adapter's row chooses no number";
}

// Desk() is not called, so there is no port, no brltty and no ModemManager, and the advice has to
// blame the missing driver.
TEST_F(PortNotes, NoPortButAStrandedAdapterSaysWhyUnderTheNumberAndAfterNext) {
    m_machine.Plug({"1-1", "10c4", "ea60", "CP2102", "", "", "", "", 4});
    // Starts with a line break because it is compared as the tail of two different texts, the one
    // under the number and the one after Next.
    const std::string advice =
        "\nUSB 10c4:ea60 (CP210x, CP2102) is plugged in but has no port: no driver has taken it. "
        "Load its driver (sudo modprobe cp210x), then unplug the adapter and plug it in again.";
    std::string deviceLine;
    std::string afterNext;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [&, this] {
                deviceLine = PortDeviceText();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the message",
            [this] { return !m_backend.messageBoxes.empty() && !m_backend.OpenMessageBox(); },
            [&, this] {
                afterNext = PortDeviceText();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_EQ(deviceLine, "COM1: no serial device has this number." + advice);
    EXPECT_EQ(afterNext.rfind("COM1 does not exist: this machine has 0 serial ports.", 0), 0u)
        << afterNext;
    EXPECT_EQ(afterNext.substr(afterNext.size() - advice.size()), advice) << afterNext;
}

TEST_F(PortNotes, APortThatHasJustAppearedIsLeftToModemManagerBeforeItIsOpened) {
    UseClockFactor(100);
    Desk();
    std::string settle;
    int64_t pressedAt = 0;
    int64_t answeredAt = 0;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); },
            [&, this] {
                // Taken before the press, so the whole wait lies between the two readings. Both
                // come from the process clock, the one whose factor this test sets, so the 4000 ms
                // below are not real time.
                pressedAt = platform::GetClock().NowMs();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the open's answer",
            [&, this] { return !m_backend.messageBoxes.empty() && !m_backend.OpenMessageBox(); },
            [&, this] {
                answeredAt = platform::GetClock().NowMs();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    // Said before the wait, since nothing is handled during it.
    for (const std::string& line : m_backend.PortDeviceTexts())
        if (line.find("has just appeared") != std::string::npos) settle = line;
    EXPECT_EQ(
        settle.rfind("COM1 has just appeared and ModemManager may be probing it: waiting ", 0), 0u)
        << settle;
    // The node is a stand-in, so the open fails after the wait: never before.
    EXPECT_GE(answeredAt - pressedAt, 4000);
}

}  // namespace

namespace {

// Nothing is pressed between the plugging in and the third row, so the page has to notice the
// adapter by itself. Waiting for Desk()'s two rows first makes sure the list was already filled
// without it.
TEST_F(PortNotes, AnAdapterPluggedInWithoutAPortJoinsTheListWhileThePageIsShown) {
    Desk();
    std::vector<std::string> rows;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort) && Rows().size() == 2; },
            [this] {
                m_machine.Plug({"1-3", "10c4", "ea60", "CP2102", "", "", "", "", 4});
            })
        .Then(
            "its row", [this] { return Rows().size() == 3; },
            [&, this] {
                rows = Rows();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(m_timedOut);
    // Stops the test here if the row is missing, since rows[2] would then read past the end.
    ASSERT_EQ(rows.size(), 3u);
    // brltty runs here, and its rules match the CP210x.
    EXPECT_EQ(rows[2],
              "-\tUSB 10c4:ea60 (CP210x, CP2102)\tno port: taken by brltty (braille display "
              "service)");
}

}  // namespace
