// A wizard held for seconds in the middle of an upload (a laptop that
// slept, a stalled machine) while an echoing line gives back a piece whose
// bytes hold the VELKOR's own words: when the wizard goes on, the echo
// waiting for it came in time, and is still the wizard's own bytes however
// late it is handled. Only the device's answers end the upload: the whole
// file goes and the flash is confirmed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "SimWizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/ui/Win.h"
#include "receive/ReceiveWorkers.h"
#include "sim/SampleFirmware.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using velkor::sim::Device;
using velkor::sim::SampleFirmware;

constexpr char kVelkorWords[] = "REMOVE JUMPER*FLASH WRITE ERROR*(Y/N)? Send FILE now*";

class HeldWizard : public SimWizardFixture, public ::testing::WithParamInterface<int> {};

TEST_P(HeldWizard, TheEchoThatWaitedIsStillTheWizardsOwn) {
    const int heldAfterPiece = GetParam();
    UseLockstepClock();
    const std::vector<uint8_t> image = SampleFirmware::Image(5000);
    std::string bytes(image.begin(), image.end());
    for (size_t at = 0; at + sizeof kVelkorWords - 1 <= bytes.size(); at += 700)
        bytes.replace(at, sizeof kVelkorWords - 1, kVelkorWords);
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(bytes.size());
    options.echo = true;
    options.programMs *= 4;
    StartDevice(options);

    ToFlashPage(file, 1, 19200);
    m_user.Then(
        "the switch-on request",
        [this] { return OnPage(kFlash) && FlashStatus() == "Please turn on your VELKOR now"; },
        [this] { m_device->PowerOn(); });
    // The page is held as it shows the piece's progress, right after
    // writing it: the device's echo of the piece and its star pile up
    // behind the page, read off the port by the receive workers, while the
    // machine sleeps 5 s.
    const size_t received = std::min(static_cast<size_t>(heldAfterPiece) * 1024, bytes.size());
    const std::string shown = "Bytes so far: " + std::to_string(received);
    bool held = false;
    m_backend.onStatus = [&, this](const std::string& text) {
        if (held || text.find(shown) == std::string::npos) return;
        held = true;
        auto echoed = [this] { return m_device->Sent().size() - m_device->Said().size(); };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until &&
               (echoed() < received ||
                (received < bytes.size() && m_device->StarsSent() < heldAfterPiece) ||
                GetReceiveProgress().reading))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(echoed(), received) << "the line gave the piece back";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SleepTheMachine(5000);
    };
    m_user.Then(
        "the end", [] { return g_run->outcome != FlashOutcome::kNotStarted; },
        [this] { Press(ui::IDCANCEL); });
    RunWizard();
    m_backend.onStatus = nullptr;
    ASSERT_FALSE(m_timedOut);
    EXPECT_TRUE(held);
    EXPECT_EQ(g_run->outcome, FlashOutcome::kFlashed) << FlashStatus();
    ASSERT_TRUE(WaitForImage(bytes.size()));
    EXPECT_TRUE(Image() == bytes) << "the device got " << Image().size() << " of " << bytes.size()
                                  << " bytes";
}

// After a piece in the middle, and after the last one.
INSTANTIATE_TEST_SUITE_P(AfterPiece, HeldWizard, ::testing::Values(2, 5));

}  // namespace
