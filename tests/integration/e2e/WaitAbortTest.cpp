// Cancel and Back during each of the procedure's waits, with and without
// the device having said something first. A user who presses Cancel must be
// heard at once, not when the wait's three minutes (or 45 seconds) are up.
//
// The device end is a small scripted modem on a pseudo-terminal that hands
// every byte over in a write of its own, a few milliseconds apart, the way a
// UART with a low FIFO trigger does: every answer reaches the wizard cut at
// every position. The process clock runs at wall speed, so a wait that
// ignored the click would outlast the watchdog.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/thread/Clock.h"
#include "platform/ui/Win.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kErasing = "Erasing Flash";
constexpr const char* kNoContact = "Error, cannot communicate with the VELKOR";
constexpr const char* kCancelled = "User canceled flash update, press OK to exit the Wizard";
constexpr const char* kPrompt = "VELKOR loader 2.1\r\nErase flash and load new firmware (Y/N)? ";
constexpr int kImageBytes = 1000;  // one piece

// A modem that says what its script says, one byte a write.
class ScriptedModem {
public:
    struct Script {
        std::string atStart;        // as soon as the flash page asks for the switch-on
        std::string afterY;         // once "Y" has come
        std::string afterImage;     // once kImageBytes of image have come
        std::string chatter;        // 1.5 s after the last of the above that was sent
        bool answerPrompt = false;  // the wizard is expected to send "Y"
    };

    explicit ScriptedModem(const std::string& portDir) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_slavePath = ::ptsname(m_master);
        // Keep a slave of our own open and raw, so the wizard's close is no
        // hang-up and nothing is echoed or translated.
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_link = portDir + "/com1";
        m_ok = ::symlink(m_slavePath.c_str(), m_link.c_str()) == 0;
    }

    ~ScriptedModem() {
        Stop();
        if (!m_link.empty()) ::unlink(m_link.c_str());
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }

    bool Ok() const { return m_ok; }

    void Run(Script script) {
        m_thread = std::thread([this, script = std::move(script)] { Loop(script); });
    }

    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    // Set once the script has said everything it will say.
    bool Done() const { return m_done; }
    std::string Received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void Loop(const Script& script) {
        bool saidAfterY = false, saidAfterImage = false;
        Say(script.atStart);
        auto lastSaid = std::chrono::steady_clock::now();
        bool chatted = script.chatter.empty();
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received.append(buf, static_cast<size_t>(n));
                }
            }
            const std::string got = Received();
            if (script.answerPrompt && !saidAfterY && !got.empty() && got[0] == 'Y') {
                saidAfterY = true;
                Say(script.afterY);
                lastSaid = std::chrono::steady_clock::now();
            }
            if (!saidAfterImage && got.size() >= (script.answerPrompt ? 1u : 0u) + kImageBytes) {
                saidAfterImage = true;
                Say(script.afterImage);
                lastSaid = std::chrono::steady_clock::now();
            }
            const bool quietLongEnough =
                std::chrono::steady_clock::now() - lastSaid > std::chrono::milliseconds(1500);
            // The chatter (or, with none, the moment to act) comes once the
            // wizard is past the step the last answer ended.
            if (!m_done && quietLongEnough && LastStepReached(script, saidAfterY, saidAfterImage)) {
                if (!chatted) Say(script.chatter);
                chatted = true;
                m_done = true;
            }
        }
    }

    static bool LastStepReached(const Script& s, bool saidAfterY, bool saidAfterImage) {
        if (!s.afterImage.empty()) return saidAfterImage;
        if (s.answerPrompt) return saidAfterY;
        return true;
    }

    void Say(const std::string& text) {
        for (char c : text) {
            if (m_stop) return;
            (void)!::write(m_master, &c, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_link;
    bool m_ok = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    mutable std::mutex m_mutex;
    std::string m_received;
};

enum class Wait { kSwitchOn, kErase, kFinal };

struct AbortCase {
    const char* name;
    Wait wait;
    int button;           // IDCANCEL or ID_WIZBACK
    std::string chatter;  // what the device says in the wait before the click
    // What must follow.
    std::vector<std::string> messages;
    FlashOutcome outcome;
    int endPage;         // where the wizard stands after the box (Back)
    bool imageSent;      // the device got the whole file
    ui::LPARAM buttons;  // after Back, on the page it led to (-1: not checked)
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

const std::string kSelfTest = "VELKOR self test\r\n";

std::vector<AbortCase> Cases() {
    const int kCancel = ui::IDCANCEL;
    const int kBack = ui::ID_WIZBACK;
    const int kFlash = WizardFixture::kFlash;
    const int kInstructions = WizardFixture::kInstructions;
    return {
        {.name = "CancelInTheSwitchOnWait",
         .wait = Wait::kSwitchOn,
         .button = kCancel,
         .chatter = "",
         .messages = {kCancelled},
         .outcome = FlashOutcome::kStopped,
         .endPage = kFlash,
         .imageSent = false,
         .buttons = -1},
        {.name = "CancelInTheSwitchOnWaitAfterTheDeviceSpoke",
         .wait = Wait::kSwitchOn,
         .button = kCancel,
         .chatter = kSelfTest,
         .messages = {kCancelled},
         .outcome = FlashOutcome::kStopped,
         .endPage = kFlash,
         .imageSent = false,
         .buttons = -1},
        {.name = "BackInTheSwitchOnWait",
         .wait = Wait::kSwitchOn,
         .button = kBack,
         .chatter = "",
         .messages = {kNoContact},
         .outcome = FlashOutcome::kNoContact,
         .endPage = kInstructions,
         .imageSent = false,
         .buttons = ui::PSWIZB_BACK | ui::PSWIZB_NEXT},  // the instructions page's own
        {.name = "BackInTheSwitchOnWaitAfterTheDeviceSpoke",
         .wait = Wait::kSwitchOn,
         .button = kBack,
         .chatter = kSelfTest,
         .messages = {kNoContact},
         .outcome = FlashOutcome::kNoContact,
         .endPage = kInstructions,
         .imageSent = false,
         .buttons = ui::PSWIZB_BACK | ui::PSWIZB_NEXT},  // the instructions page's own
        {.name = "CancelInTheEraseWait",
         .wait = Wait::kErase,
         .button = kCancel,
         .chatter = "",
         .messages = {},
         .outcome = FlashOutcome::kStopped,
         .endPage = kFlash,
         .imageSent = false,
         .buttons = -1},
        {.name = "CancelInTheEraseWaitAfterTheDeviceSpoke",
         .wait = Wait::kErase,
         .button = kCancel,
         .chatter = "Erasing flash...\r\n",
         .messages = {},
         .outcome = FlashOutcome::kStopped,
         .endPage = kFlash,
         .imageSent = false,
         .buttons = -1},
        {.name = "CancelInTheFinalWait",
         .wait = Wait::kFinal,
         .button = kCancel,
         .chatter = "",
         .messages = {},
         .outcome = FlashOutcome::kNotConfirmed,
         .endPage = kFlash,
         .imageSent = true,
         .buttons = ui::PSWIZB_NEXT},
        {.name = "CancelInTheFinalWaitAfterTheDeviceSpoke",
         .wait = Wait::kFinal,
         .button = kCancel,
         .chatter = "Programming block 0000\r\n",
         .messages = {},
         .outcome = FlashOutcome::kNotConfirmed,
         .endPage = kFlash,
         .imageSent = true,
         .buttons = ui::PSWIZB_NEXT},
    };
}

class WaitAbort : public WizardFixture, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(WaitAbort, EndsTheWaitAtOnce) {
    const AbortCase& c = GetParam();
    UseClockFactor(1);  // wall speed: a wait that ignores the click outlasts the watchdog
    ScriptedModem modem(PortDir());
    ASSERT_TRUE(modem.Ok());

    ScriptedModem::Script script;
    switch (c.wait) {
        case Wait::kSwitchOn:
            script.chatter = c.chatter;
            break;
        case Wait::kErase:
            script.atStart = kPrompt;
            script.answerPrompt = true;
            script.chatter = c.chatter;
            break;
        case Wait::kFinal:
            script.atStart = kPrompt;
            script.answerPrompt = true;
            script.afterY = "Erasing flash... done\r\nSEND FILE\r\n";
            script.afterImage = "*";
            script.chatter = c.chatter;
            break;
    }
    const std::string file = WriteFile("firmware.bin", std::string(kImageBytes, 'A'));

    int64_t clickedAtMs = -1;
    int64_t endedAtMs = -1;
    std::string expectedStatus = c.wait == Wait::kErase ? kErasing : kTurnOn;
    ToFlashPage(file);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [&] { modem.Run(script); })
        .Then(
            "the device has said its piece, and the wizard waits",
            [&, this] {
                if (!modem.Done()) return false;
                if (!c.chatter.empty() && FlashOutput().find(c.chatter) == std::string::npos)
                    return false;
                if (c.wait == Wait::kFinal)
                    return FlashStatus().find("Bytes so far: 1000") != std::string::npos;
                return FlashStatus() == expectedStatus;
            },
            [&, this] {
                clickedAtMs = platform::GetClock().NowMs();
                Press(c.button);
            });
    if (c.button == ui::ID_WIZBACK) {
        m_user.Then(
            "the box, and the instructions page",
            [this, &c] {
                return OnPage(c.endPage) && m_backend.messageBoxes.size() == c.messages.size() &&
                       !m_backend.OpenMessageBox();
            },
            [&, this] {
                endedAtMs = platform::GetClock().NowMs();
                EXPECT_EQ(Buttons(), c.buttons);
                Press(ui::IDCANCEL);
            });
    }
    const intptr_t result = RunWizard();
    if (endedAtMs < 0) endedAtMs = platform::GetClock().NowMs();
    modem.Stop();
    ASSERT_FALSE(m_timedOut);

    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_EQ(m_backend.messageBoxes, c.messages);
    EXPECT_EQ(g_run->outcome, c.outcome);
    ASSERT_GE(clickedAtMs, 0);
    // Heard at once: well inside the shortest wait it could have sat out.
    EXPECT_LT(endedAtMs - clickedAtMs, 10'000);

    // What reached the device: "Y" only where it asked, the image only when
    // the upload got that far, nothing after a stop.
    const std::string received = modem.Received();
    const std::string expected = std::string(script.answerPrompt ? "Y" : "") +
                                 (c.imageSent ? std::string(kImageBytes, 'A') : "");
    EXPECT_EQ(received, expected);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitAbort, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AbortCase>& p) { return p.param.name; });

}  // namespace
