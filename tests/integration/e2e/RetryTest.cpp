// Trying again after a flash that was not confirmed, against the simulated
// VELKOR: every way an attempt can end without a confirmation, then Back to
// the instructions page and Next there, and a second attempt that flashes or
// fails again. The run ends with the second attempt's outcome and exit
// status, and the finished page congratulates only after a flash confirmed
// in the attempt that led to it.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "SimWizardFixture.h"
#include "pages/CChooseFile.h"
#include "pages/RunRecord.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/Win.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "sim/SampleFirmware.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using velkor::sim::Device;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr int kFileBytes = 3000;

// How the first attempt goes wrong.
enum class Act {
    kSwitchOn,           // the device is switched on and misbehaves as its faults say
    kLeaveOff,           // nobody switches it on
    kBackAtSwitchOn,     // Back while the page asks for the switch-on
    kShrinkAfterPiece1,  // the file is cut short once the first piece has gone
};

struct FirstEnd {
    const char* name;
    double clockFactor;
    void (*faults)(Device::Options&);
    Act act;
    FlashOutcome outcome;
    int page;             // where the end leaves the user
    ui::LPARAM buttons;   // what that page offers
    FlashOutcome second;  // the outcome when the second attempt fails the same way
};

void NoFaults(Device::Options&) {}

const FirstEnd kFirstEnds[] = {
    {"NoAnswer", 50, NoFaults, Act::kLeaveOff, FlashOutcome::kNoContact, WizardFixture::kFlash,
     ui::PSWIZB_BACK, FlashOutcome::kNoContact},
    {"BackAtSwitchOn", 10, NoFaults, Act::kBackAtSwitchOn, FlashOutcome::kNoContact,
     WizardFixture::kInstructions, ui::PSWIZB_BACK | ui::PSWIZB_NEXT, FlashOutcome::kNoContact},
    // An answer after a piece must come within the wizard's pause and wait:
    // a slow clock keeps a loaded machine's delays small beside them.
    {"ErrorDuringTheUpload", 2, [](Device::Options& o) { o.errorAfterPiece = 1; }, Act::kSwitchOn,
     FlashOutcome::kDeviceError, WizardFixture::kFlash, ui::PSWIZB_BACK,
     FlashOutcome::kDeviceError},
    {"ErrorAfterTheLastPiece", 10, [](Device::Options& o) { o.errorAtEnd = true; }, Act::kSwitchOn,
     FlashOutcome::kDeviceError, WizardFixture::kFlash, ui::PSWIZB_BACK,
     FlashOutcome::kDeviceError},
    {"SilentEnd", 20, [](Device::Options& o) { o.quietAtEnd = true; }, Act::kSwitchOn,
     FlashOutcome::kNotConfirmed, WizardFixture::kFlash, ui::PSWIZB_BACK | ui::PSWIZB_NEXT,
     FlashOutcome::kNotConfirmed},
    // Left short, the file's second attempt sends all it has and the device,
    // waiting for the rest, never confirms.
    {"FileCutShort", 10, NoFaults, Act::kShrinkAfterPiece1, FlashOutcome::kCommFailure,
     WizardFixture::kFlash, ui::PSWIZB_BACK, FlashOutcome::kNotConfirmed},
    // The port went away: the second attempt says so at once. (The
    // simulated device does not come back once its line has closed, so this
    // one only fails again.)
    {"HangUp", 10, [](Device::Options& o) { o.hangUpAfterPiece = 1; }, Act::kSwitchOn,
     FlashOutcome::kCommFailure, WizardFixture::kFlash, ui::PSWIZB_BACK,
     FlashOutcome::kCommFailure},
};

enum class Second { kFlashes, kFailsAgain };

using Case = std::tuple<FirstEnd, Second>;

void PrintTo(const Case& c, std::ostream* os) {
    *os << std::get<0>(c).name
        << (std::get<1>(c) == Second::kFlashes ? " then a flash" : " then again");
}

ui::LPARAM ButtonsAfter(FlashOutcome outcome) {
    switch (outcome) {
        case FlashOutcome::kFlashed:
            return ui::PSWIZB_NEXT;
        case FlashOutcome::kNotConfirmed:
            return ui::PSWIZB_BACK | ui::PSWIZB_NEXT;
        default:
            return ui::PSWIZB_BACK;
    }
}

class Retry : public SimWizardFixture, public ::testing::WithParamInterface<Case> {
protected:
    bool AttemptEnded(int attempt) const {
        const FlashEnd& end = g_run->end;
        return end.Attempt() == attempt && end.GetKind() != FlashEnd::Kind::kNone &&
               !m_backend.OpenMessageBox();
    }
    std::string FinishedText() const { return Sheet()->m_finished.m_text.GetWindowText(); }
};

TEST_P(Retry, TheSecondAttemptDecidesTheEnd) {
    const FirstEnd& first = std::get<0>(GetParam());
    const Second second = std::get<1>(GetParam());
    UseClockFactor(first.clockFactor);

    const std::vector<uint8_t> image = SampleFirmware::Image(kFileBytes);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    options.imageSize = kFileBytes;
    first.faults(options);
    // Failing the same way again means the faults hold for every power-on;
    // a device that flashes the second time had them only in the first.
    const bool talksFirst = first.act == Act::kSwitchOn || first.act == Act::kShrinkAfterPiece1;
    options.faultyPowerOns = second == Second::kFlashes ? (talksFirst ? 1 : 0) : 0;
    auto shrunk = std::make_shared<std::atomic<bool>>(false);
    if (first.act == Act::kShrinkAfterPiece1) {
        options.onEvent = [file, shrunk](const Device::Event& e) {
            if (e.kind == Device::EventKind::kPiece && e.text.rfind("piece 1:", 0) == 0 &&
                !shrunk->exchange(true)) {
                EXPECT_EQ(::truncate(file.c_str(), 1024), 0);
            }
        };
    }
    StartDevice(options);

    // Attempt 1.
    ToFlashPage(file);
    m_user.Then(
        "the first attempt asks for the switch-on",
        [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this, &first] {
            if (first.act == Act::kSwitchOn || first.act == Act::kShrinkAfterPiece1)
                m_device->PowerOn();
            if (first.act == Act::kBackAtSwitchOn) Press(ui::ID_WIZBACK);
        });
    std::string adviceAtFirstEnd;
    m_user.Then(
        "the first end",
        [this, &first] {
            return AttemptEnded(1) && OnPage(first.page) && Buttons() == first.buttons;
        },
        [&, this] {
            EXPECT_EQ(g_run->outcome, first.outcome);
            adviceAtFirstEnd = Sheet()->m_flashBios.AdviceText();
            if (first.page == kFlash) Press(ui::ID_WIZBACK);
        });
    m_user.Then(
        "the instructions page offers Next", [this] { return OnPage(kInstructions); },
        [&, this] {
            if (second == Second::kFlashes && first.act == Act::kShrinkAfterPiece1)
                WriteFile("firmware.bin", bytes);  // the user puts the file right
            Press(ui::ID_WIZNEXT);
        });

    // Attempt 2.
    m_user.Then(
        "the second attempt asks for the switch-on",
        [this] {
            return OnPage(kFlash) && g_run->end.Attempt() == 2 &&
                   (FlashStatus() == kTurnOn || AttemptEnded(2));
        },
        [&, this] {
            if (!AttemptEnded(2)) {
                EXPECT_EQ(Buttons(), ui::PSWIZB_BACK);
            }
            EXPECT_NE(FlashOutput().find("--- attempt 2 ---"), std::string::npos) << FlashOutput();
            const bool offAgain = second == Second::kFailsAgain && !talksFirst;
            if (first.act == Act::kBackAtSwitchOn && offAgain) {
                Press(ui::ID_WIZBACK);
            } else if (!offAgain) {
                m_device->PowerOn();
            }
        });
    const FlashOutcome wanted = second == Second::kFlashes ? FlashOutcome::kFlashed : first.second;
    const int endPage = second == Second::kFailsAgain ? first.page : kFlash;
    const ui::LPARAM endButtons =
        endPage == kInstructions ? ui::PSWIZB_BACK | ui::PSWIZB_NEXT : ButtonsAfter(wanted);
    bool finishedPage = false;
    std::string finishedText, logAtEnd;
    m_user.Then(
        "the second end",
        [&, this] { return AttemptEnded(2) && OnPage(endPage) && Buttons() == endButtons; },
        [&, this] {
            EXPECT_EQ(g_run->outcome, wanted);
            logAtEnd = FlashLog();
            if (endPage == kFlash && (endButtons & ui::PSWIZB_NEXT))
                Press(ui::ID_WIZNEXT);
            else
                Press(ui::IDCANCEL);
        });
    if (endPage == kFlash && (endButtons & ui::PSWIZB_NEXT)) {
        m_user.Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [&, this] {
                finishedPage = true;
                finishedText = FinishedText();
                Press(ui::ID_WIZFINISH);
            });
    }

    const intptr_t result = RunWizard();
    ASSERT_FALSE(m_timedOut);

    // The first end said what happened and what to do next.
    EXPECT_FALSE(adviceAtFirstEnd.empty());
    // The exit status is the second attempt's.
    const int exitStatus = CWizardApp::ExitStatus(g_run->outcome, result, true);
    EXPECT_EQ(exitStatus, CWizardApp::ExitStatus(wanted, ui::ID_WIZFINISH, true));
    if (wanted == FlashOutcome::kFlashed) {
        EXPECT_EQ(exitStatus, exit_status::kFlashed);
        ASSERT_TRUE(finishedPage);
        EXPECT_EQ(finishedText, FlashEnd::kCongratulations);
    } else if (finishedPage) {
        EXPECT_NE(exitStatus, exit_status::kFlashed);
        EXPECT_EQ(finishedText.find("successfully"), std::string::npos) << finishedText;
        EXPECT_NE(finishedText.find("did not confirm"), std::string::npos) << finishedText;
    }
    // The log keeps both attempts, the second under its line.
    const size_t line = logAtEnd.find("--- attempt 2 ---");
    ASSERT_NE(line, std::string::npos) << logAtEnd;
    if (talksFirst) {
        EXPECT_NE(logAtEnd.substr(0, line).find("N)"), std::string::npos) << logAtEnd;
    }
    if (second == Second::kFlashes) {
        EXPECT_NE(logAtEnd.substr(line).find("JUMPER"), std::string::npos) << logAtEnd;
        // What reached the device in the second attempt: the whole file.
        ASSERT_TRUE(WaitForImage(kFileBytes));
        EXPECT_TRUE(Image() == bytes) << "the second attempt's image differs from the file";
    }
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const FirstEnd& first : kFirstEnds) {
        if (std::string(first.name) != "HangUp") cases.emplace_back(first, Second::kFlashes);
        cases.emplace_back(first, Second::kFailsAgain);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, Retry, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Second::kFlashes ? "_ThenFlashes"
                                                                              : "_ThenFailsAgain");
                         });

// A second run of the wizard in the same process, after the first found no
// VELKOR on COM1 and the user moved its adapter: the second run begins with
// a record of its own (no port, no file, no attempt, no end, no log), and
// what it ends with - the port, the attempt count, the log, the exit
// status - is its own, with nothing of the first run in it.
using SecondRun = SimWizardFixture;

TEST_F(SecondRun, AfterAPortChangeStartsFromAFreshRecord) {
    UseClockFactor(50);
    StartDevice(DeviceOptions(1));  // left off: nothing answers on COM1
    const std::vector<uint8_t> image = SampleFirmware::Image(kFileBytes);
    const std::string file = WriteFile("firmware.bin", std::string(image.begin(), image.end()));

    const RunRecord* firstRun = nullptr;
    ToFlashPage(file, 1);
    m_user.Then(
        "the first run's no-contact end",
        [this] {
            return OnPage(kFlash) && g_run->end.GetKind() != FlashEnd::Kind::kNone &&
                   Buttons() == ui::PSWIZB_BACK && !m_backend.OpenMessageBox();
        },
        [&, this] {
            firstRun = g_run;
            EXPECT_EQ(g_run->outcome, FlashOutcome::kNoContact);
            EXPECT_EQ(g_run->port.number, 1);
            EXPECT_TRUE(g_run->image.IsAccepted());
            Press(ui::IDCANCEL);
        });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(m_timedOut);
    ASSERT_NE(firstRun, nullptr);
    // The application keeps the finished run for the exit status and the log.
    EXPECT_EQ(m_app.LastRun(), firstRun);
    EXPECT_EQ(m_app.LastOutcome(), FlashOutcome::kNoContact);
    EXPECT_NE(m_app.LastRun()->session.Text().find("Port:          COM1"), std::string::npos);

    // The first run ended as a Cancel ends it: workers stopped, the file
    // closed, the quit posted. The adapter comes back as COM2.
    EXPECT_TRUE(QuitPosted());
    StopReceiveWorkers();
    CChooseFile::ReleasePortObjects();
    platform::JoinAllThreads();
    ResetSharedState();
    m_device.reset();
    UseClockFactor(10);
    Device::Options moved = DeviceOptions(2);
    moved.imageSize = kFileBytes;
    StartDevice(moved);

    m_user.Then(
        "the second run's welcome page", [this] { return OnPage(kWelcome); },
        [] {
            ASSERT_NE(g_run, nullptr);
            EXPECT_FALSE(g_run->port.IsOpen());
            EXPECT_FALSE(g_run->findThePort);
            EXPECT_FALSE(g_run->image.IsAccepted());
            EXPECT_FALSE(g_run->session.Begun());
            EXPECT_EQ(g_run->session.DeviceBytes(), 0u);
            EXPECT_EQ(g_run->end.Attempt(), 0);
            EXPECT_EQ(g_run->end.GetKind(), FlashEnd::Kind::kNone);
            EXPECT_EQ(g_run->outcome, FlashOutcome::kNotStarted);
            EXPECT_EQ(g_run->lineWatch, nullptr);
        });
    ToFlashPage(file, 2);
    m_user.Then(
        "the second run's switch-on request",
        [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] {
            // The first run's end arms no attempt here.
            EXPECT_EQ(g_run->end.Attempt(), 1);
            EXPECT_EQ(g_run->port.number, 2);
            m_device->PowerOn();
        });
    std::string logAtEnd;
    m_user.Then(
        "the flash",
        [this] {
            return OnPage(kFlash) && g_run->end.GetKind() != FlashEnd::Kind::kNone &&
                   Buttons() == ui::PSWIZB_NEXT;
        },
        [&, this] {
            logAtEnd = FlashLog();
            Press(ui::ID_WIZNEXT);
        });
    m_user.Then(
        "the finished page", [this] { return OnPage(kFinished); },
        [this] { Press(ui::ID_WIZFINISH); });
    const intptr_t result = RunWizard();
    ASSERT_FALSE(m_timedOut);

    ASSERT_NE(m_app.LastRun(), nullptr);
    EXPECT_EQ(m_app.LastOutcome(), FlashOutcome::kFlashed);
    EXPECT_EQ(CWizardApp::ExitStatus(m_app.LastOutcome(), result, true), exit_status::kFlashed);
    EXPECT_EQ(m_app.LastRun()->end.Attempt(), 1);
    EXPECT_EQ(m_app.LastRun()->port.number, 2);
    // The log is the second run's alone: its port, one attempt, the flash.
    EXPECT_NE(logAtEnd.find("Port:          COM2"), std::string::npos) << logAtEnd;
    EXPECT_EQ(logAtEnd.find("COM1"), std::string::npos) << logAtEnd;
    EXPECT_EQ(logAtEnd.find("--- attempt 2 ---"), std::string::npos) << logAtEnd;
    EXPECT_NE(logAtEnd.find("JUMPER"), std::string::npos) << logAtEnd;
}

}  // namespace
