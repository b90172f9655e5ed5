// The adapter pulled out of its socket (the simulated device closes its end
// of the line) in each wait of the conversation: the wait ends within two
// seconds of the process clock, however long its own limit (180 s at the
// switch-on and the erase, 45 s after the last piece), as "Port gone" with
// the communication failure's exit status; and an adapter plugged back in
// under the same COM number gets nothing from the wizard.
#include <cstdint>
#include <memory>
#include <string>

#include "FlashConversationCases.h"
#include "SimWizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/thread/Clock.h"
#include "platform/ui/Win.h"
#include "sim/SampleFirmware.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using conversation::kFlash;
using velkor::sim::Device;
using velkor::sim::SampleFirmware;

enum class When { kSwitchOn, kErase, kFinalWait };

struct Case {
    const char* name;
    When when;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PortGone : public SimWizardFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(PortGone, EndsEveryWaitAtOnceAndAReturningAdapterGetsNothing) {
    const Case& c = GetParam();
    UseLockstepClock();
    const std::vector<uint8_t> image = SampleFirmware::Image(2000);
    const std::string file = WriteFile("firmware.bin", std::string(image.begin(), image.end()));
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(image.size());
    // Long enough that only the port's going can end these waits.
    if (c.when == When::kErase) options.eraseMs = RealMs(100'000);
    options.quietAtEnd = true;
    StartDevice(options);

    int64_t pulledAt = -1, endedAt = -1;
    std::unique_ptr<Device> returning;
    auto pull = [&, this] {
        pulledAt = platform::GetClock().NowMs();
        m_device->HangUp();
        // Another adapter, plugged in where the first was: the same COM
        // number now names it.
        Device::Options again = DeviceOptions();
        again.replaceLink = true;
        returning = std::make_unique<Device>(again);
        EXPECT_TRUE(returning->Start()) << returning->LastError();
    };
    ToFlashPage(file, 1, 19200);
    m_user.Then(
        "the switch-on request",
        [this] { return OnPage(kFlash) && FlashStatus() == conversation::kTurnOn; },
        [&, this] {
            if (c.when == When::kSwitchOn) {
                pull();
            } else {
                m_device->PowerOn();
            }
        });
    if (c.when == When::kErase) {
        m_user.Then(
            "the erase", [this] { return FlashStatus() == "Erasing Flash"; }, pull);
    }
    if (c.when == When::kFinalWait) {
        m_user.Then(
            "every piece in and the final wait begun",
            [this] {
                return m_device->Image().size() == 2000 && m_device->StarsSent() == 1 &&
                       FlashWaitHint().rfind("Waiting for the VELKOR to confirm", 0) == 0;
            },
            pull);
    }
    m_user.Then(
        "the end", [] { return g_run->outcome != FlashOutcome::kNotStarted; },
        [&, this] {
            endedAt = platform::GetClock().NowMs();
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    ASSERT_GE(pulledAt, 0);
    EXPECT_EQ(ExitStatusOf(g_run->outcome), exit_status::kCommFailure);
    EXPECT_LT(endedAt - pulledAt, 2000) << "the wait outlasted the port by that many ms";
    EXPECT_EQ(g_run->end.GetKind(), FlashEnd::Kind::kPortGone);
    ASSERT_NE(returning, nullptr);
    EXPECT_EQ(returning->GetActivity().bytesRead, 0) << "the wizard wrote to the new adapter";
}

INSTANTIATE_TEST_SUITE_P(Waits, PortGone,
                         ::testing::Values(Case{"AtTheSwitchOn", When::kSwitchOn},
                                           Case{"WhileItErases", When::kErase},
                                           Case{"InTheFinalWait", When::kFinalWait}),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
