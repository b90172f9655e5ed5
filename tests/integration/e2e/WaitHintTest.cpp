// The long waits say what they wait for, count down the time left, and name
// what to check; the line goes once the wait is over.
#include <regex>
#include <string>
#include <vector>

#include "SimWizardFixture.h"
#include "platform/ui/Win.h"

namespace {

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
// The checks are compared word for word, so COM1 and 19200 must match the port and speed that
// ToFlashPage uses by default. A test that passes others needs another text.
const std::string kChecks =
    "If nothing appears below, check the VELKOR's power, jumper J12, the cable, the port (COM1) "
    "and the speed (19200 here; the VELKOR runs at 19200 or 38400).";

using WaitHint = SimWizardFixture;

TEST_F(WaitHint, TheSwitchOnWaitCountsDownBesideTheStatusAndGoesAtItsEnd) {
    // The clock is set before DeviceOptions(), which scales the device's delays to it. At 200
    // times wall speed the three-minute wait lasts about 0.9 s, far inside the watchdog.
    UseClockFactor(200);
    StartDevice(DeviceOptions());  // never switched on
    const std::string file = WriteFile("firmware.bin", std::string(3000, 'A'));
    std::vector<std::string> hints;
    // Starts as a text the page never shows, so the last check fails if the closing step did not
    // run.
    std::string hintAtEnd = "?";
    ToFlashPage(file);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; }, [] {})
        .Then(
            "the wait runs out",
            [&, this] {
                // The condition doubles as the sampler, as it runs again on each idle until it
                // holds. Repeats and empty texts are dropped, so neighbouring entries differ and
                // the strict comparison below can hold.
                const std::string hint = FlashWaitHint();
                if (!hint.empty() && (hints.empty() || hints.back() != hint)) hints.push_back(hint);
                return m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox();
            },
            [&, this] {
                hintAtEnd = FlashWaitHint();
                EXPECT_EQ(FlashStatus(), kTurnOn) << "the status keeps its words";
                Press(ui::IDCANCEL);
            });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    ASSERT_GE(hints.size(), 10u) << "it counts down";
    // The first line comes with the wait (a loaded machine may show it a
    // second or two late), then every later one has fewer seconds left, in
    // the same words.
    const std::regex line(
        "Waiting for the VELKOR to start: (?:(\\d+) min)? ?(?:(\\d+) s)? left\\.\r\n(.*)");
    // One above the longest wait of 180 s, so "3 min" passes the strict comparison and the value
    // also marks the first line.
    int previous = 181;
    for (const std::string& hint : hints) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(hint, m, line)) << hint;
        // Either part may be absent: "2 min 5 s" gives 125, "3 min" gives 180, "45 s" gives 45.
        const int left =
            (m[1].matched ? 60 * std::stoi(m[1]) : 0) + (m[2].matched ? std::stoi(m[2]) : 0);
        EXPECT_LT(left, previous) << hint;
        EXPECT_EQ(m[3].str(), kChecks);
        if (previous == 181) {
            EXPECT_GE(left, 175) << hint;
        }
        previous = left;
    }
    EXPECT_EQ(hintAtEnd, "");
}

TEST_F(WaitHint, EraseAndFinalWaitsSayWhatTheyWaitFor) {
    UseClockFactor(10);
    Device::Options options = DeviceOptions();
    // Equal to the size of the file written below; change the two together.
    options.imageSize = 1000;
    StartDevice(options);
    const std::string file = WriteFile("firmware.bin", std::string(1000, 'A'));
    bool sawErase = false, sawFinal = false;
    std::string hintAtEnd = "?";
    ToFlashPage(file);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [this] { m_device->PowerOn(); })
        .Then(
            "the end state",
            [&, this] {
                const std::string hint = FlashWaitHint();
                // The flags stick, because each hint is gone again by the time the end state is
                // reached. Only the start of the text is compared, as the seconds after it change.
                sawErase |= hint.rfind("Waiting for the VELKOR to erase its flash: ", 0) == 0;
                sawFinal |= hint.rfind("Waiting for the VELKOR to confirm the flash: ", 0) == 0;
                return FlashStatus() == "VELKOR bios successfully flashed" &&
                       Buttons() == ui::PSWIZB_NEXT;
            },
            [&, this] {
                // Read before Next leaves the flash page, while its lines could still be in view.
                hintAtEnd = FlashWaitHint();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_TRUE(sawErase);
    EXPECT_TRUE(sawFinal);
    EXPECT_EQ(hintAtEnd, "");
}

}  // namespace
