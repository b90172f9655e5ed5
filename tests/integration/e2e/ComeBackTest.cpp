// Leaving the flash page once its procedure has ended and coming back to it
// by way of the port page. After a confirmed flash the page offers what its
// end offered, nothing more. After a failure or no contact the way forward
// is another attempt from the switch-on wait (Back only), so no road leads
// from a failed flash to the page that says the update succeeded.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "SimWizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/ui/Win.h"
#include "sim/SampleFirmware.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using velkor::sim::Device;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kDeviceError = "Error with flash bios in VELKOR";

enum class Act { kSwitchOn, kLeaveOff, kBackAtSwitchOn, kShrinkAfterPiece1 };

struct ComeBackCase {
    const char* name;
    double clockFactor;
    void (*faults)(Device::Options&);
    Act act;
    const char* status;   // the end state's status text
    ui::LPARAM buttons;   // the end state's buttons, and again after coming back
    int backsToPortPage;  // Back presses from where the end state leaves the user
    FlashOutcome outcome;
};

void PrintTo(const ComeBackCase& c, std::ostream* os) { *os << c.name; }

void NoFaults(Device::Options&) {}

const ComeBackCase kCases[] = {
    // The answer after a piece must come within the wizard's pause and wait:
    // a slow clock keeps a loaded machine's delays small beside them.
    {.name = "DeviceError",
     .clockFactor = 2,
     .faults = [](Device::Options& o) { o.errorAfterPiece = 2; },
     .act = Act::kSwitchOn,
     .status = kDeviceError,
     .buttons = ui::PSWIZB_BACK,
     .backsToPortPage = 3,
     .outcome = FlashOutcome::kDeviceError},
    {.name = "FileCutShort",
     .clockFactor = 10,
     .faults = NoFaults,
     .act = Act::kShrinkAfterPiece1,
     .status = kDeviceError,
     .buttons = ui::PSWIZB_BACK,
     .backsToPortPage = 3,
     .outcome = FlashOutcome::kCommFailure},
    {.name = "NoAnswer",
     .clockFactor = 200,
     .faults = NoFaults,
     .act = Act::kLeaveOff,
     .status = kTurnOn,
     .buttons = ui::PSWIZB_BACK,
     .backsToPortPage = 3,
     .outcome = FlashOutcome::kNoContact},
    {.name = "BackAtSwitchOn",
     .clockFactor = 10,
     .faults = NoFaults,
     .act = Act::kBackAtSwitchOn,
     .status = kTurnOn,
     .buttons = ui::PSWIZB_BACK | ui::PSWIZB_NEXT,  // the instructions page's
     .backsToPortPage = 2,
     .outcome = FlashOutcome::kNoContact},
    // Done before the whole file went: no flash, only Back.
    {.name = "DoneBeforeTheWholeFile",
     .clockFactor = 2,
     .faults = [](Device::Options& o) { o.jumperAfterPiece = 2; },
     .act = Act::kSwitchOn,
     .status = kDeviceError,
     .buttons = ui::PSWIZB_BACK,
     .backsToPortPage = 3,
     .outcome = FlashOutcome::kEndedEarly},
};

class ComeBack : public SimWizardFixture, public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComeBack, ThePageOffersWhatItsEndOffered) {
    const ComeBackCase& c = GetParam();
    UseClockFactor(c.clockFactor);
    const std::vector<uint8_t> image = SampleFirmware::Image(5000);
    const std::string file = WriteFile("firmware.bin", std::string(image.begin(), image.end()));
    Device::Options options = DeviceOptions();
    options.imageSize = 5000;
    c.faults(options);
    if (c.act == Act::kShrinkAfterPiece1) {
        options.onEvent = [file](const Device::Event& e) {
            if (e.kind == Device::EventKind::kPiece && e.text.rfind("piece 1:", 0) == 0) {
                EXPECT_EQ(::truncate(file.c_str(), 1024), 0);
            }
        };
    }
    StartDevice(options);

    const bool successAllowed = c.outcome == FlashOutcome::kFlashed;
    bool reachedFinished = false;
    std::string statusAtEnd;
    ToFlashPage(file);
    m_user.Then(
        "the flash page asks for the switch-on",
        [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this, &c] {
            if (c.act == Act::kSwitchOn || c.act == Act::kShrinkAfterPiece1) m_device->PowerOn();
            if (c.act == Act::kBackAtSwitchOn) Press(ui::ID_WIZBACK);
        });
    const int endPage = c.act == Act::kBackAtSwitchOn ? kInstructions : kFlash;
    m_user.Then(
        "the end state",
        [this, &c, endPage] {
            return OnPage(endPage) && FlashStatus() == c.status && Buttons() == c.buttons &&
                   !m_backend.OpenMessageBox() && g_run->outcome == c.outcome;
        },
        [&, this] {
            statusAtEnd = FlashStatus();
            Press(ui::ID_WIZBACK);
        });
    // Back to the port page, then Next, Next, Next to the flash page again.
    for (int i = 1; i < c.backsToPortPage; ++i) {
        const int from = endPage - i;
        m_user.Then(
            "Back again", [this, from] { return OnPage(from); }, [this] { Press(ui::ID_WIZBACK); });
    }
    m_user.Then(
        "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); });
    m_user.Then(
        "the file page", [this] { return OnPage(kFile); }, [this] { Press(ui::ID_WIZNEXT); });
    m_user.Then(
        "the instructions page", [this] { return OnPage(kInstructions); },
        [this] { Press(ui::ID_WIZNEXT); });
    if (successAllowed) {
        m_user.Then(
            "the flash page again, with the buttons its end left",
            [this, &c] { return OnPage(kFlash) && Buttons() == c.buttons; },
            [&, this] {
                EXPECT_EQ(FlashStatus(), statusAtEnd) << "nothing else changes";
                Press(ui::ID_WIZNEXT);
            });
        m_user.Then(
            "Next taken", [this] { return OnPage(kFinished); },
            [&, this] {
                reachedFinished = true;
                Press(ui::ID_WIZFINISH);
            });
    } else {
        m_user.Then(
            "another attempt, from the switch-on wait",
            [this] {
                return OnPage(kFlash) && FlashStatus() == kTurnOn && Buttons() == ui::PSWIZB_BACK;
            },
            [&, this] {
                reachedFinished = OnPage(kFinished);
                Press(ui::ID_WIZNEXT);  // refused: Back only
                Press(ui::IDCANCEL);
            });
    }

    const intptr_t result = RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_EQ(reachedFinished, successAllowed);
    EXPECT_EQ(result, successAllowed ? ui::ID_WIZFINISH : ui::IDCANCEL);
    // The outcome is the last attempt's: the cancelled second one, after a failure.
    EXPECT_EQ(g_run->outcome, successAllowed ? c.outcome : FlashOutcome::kStopped);
    // The device was asked once and nothing was sent again.
    EXPECT_LE(m_device->YCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(EndStates, ComeBack, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ComeBackCase>& p) {
                             return p.param.name;
                         });

}  // namespace
