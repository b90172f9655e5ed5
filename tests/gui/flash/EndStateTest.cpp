// The flash page's end states in the window: each has its own word, icon and
// colour beside the status text, and the progress bar says how much of the
// file went. One row per way an update can end against the simulated
// VELKOR; the status texts, boxes and buttons are the procedure's own and
// are checked by the end-to-end suite.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <set>

#include "platform/ui/Control.h"
#include "platform/ui/qt/StateBanner.h"
#include "res/Resources.h"
#include "sim/SampleFirmware.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

using ui::ControlState;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";

enum class Act { kSwitchOn, kLeaveOff, kEscapeAtSwitchOn, kEscapeAfterPiece2 };

struct Row {
    const char* name;
    // How much faster than the wall the process clock runs. A row whose
    // answer comes after a piece runs slower: the device must answer within
    // the wizard's pause and one-second wait, which a loaded machine's
    // scheduling delays do not shrink with.
    double clockFactor;
    int fileBytes;
    bool deviceEndsImage;  // the device knows the size and answers "JUMPER"
    std::function<void(velkor::sim::Device::Options&)> faults;
    Act act;
    // The end state.
    ControlState state;
    const char* word;
    bool box;           // a message box is up with it
    int barShownBytes;  // -1: no bar
    const char* barText;
    bool wizardCloses;  // after the box (or at once), the wizard is gone
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void NoFaults(velkor::sim::Device::Options&) {}

std::vector<Row> Rows() {
    return {
        {"DeviceError", 4, 3000, true, [](auto& o) { o.errorAfterPiece = 2; }, Act::kSwitchOn,
         ControlState::kFailure, "Device error", false, 2048, "2048 of 3000 bytes sent", false},
        // "Done" before most of the file went is the device giving up.
        {"DoneBeforeTheWholeFile", 4, 3000, true, [](auto& o) { o.jumperAfterPiece = 1; },
         Act::kSwitchOn, ControlState::kFailure, "Ended early", false, 1024,
         "1024 of 3000 bytes sent, the rest not sent", false},
        {"NothingConfirmsTheLastPiece", 50, 2000, false, NoFaults, Act::kSwitchOn,
         ControlState::kWarning, "Incomplete", false, 2000,
         "2000 of 2000 bytes sent, not confirmed by the VELKOR", false},
        {"ThePortGoesAway", 10, 3000, true, [](auto& o) { o.hangUpAfterPiece = 1; }, Act::kSwitchOn,
         ControlState::kFailure, "Port gone", true, 1024, "1024 of 3000 bytes sent", false},
        {"NoAnswerAtSwitchOn", 200, 3000, true, NoFaults, Act::kLeaveOff, ControlState::kFailure,
         "No contact", true, -1, "", false},
        {"CancelAtSwitchOn", 10, 3000, true, NoFaults, Act::kEscapeAtSwitchOn,
         ControlState::kStopped, "Cancelled", true, -1, "", true},
        {"CancelDuringTheUpload", 10, 3000, true, NoFaults, Act::kEscapeAfterPiece2,
         ControlState::kStopped, "Stopped", false, 2048, "2048 of 3000 bytes sent", true},
    };
}

class EndState : public GuiWizardTest, public ::testing::WithParamInterface<Row> {};

TEST_P(EndState, ShowsItsOwnWordIconAndProgress) {
    const Row& row = GetParam();
    UseClockFactor(row.clockFactor);
    const std::vector<uint8_t> image = SampleFirmware::Image(static_cast<size_t>(row.fileBytes));
    const std::string file = WriteFile("firmware.bin", std::string(image.begin(), image.end()));
    Device::Options options = DeviceOptions();
    if (row.deviceEndsImage) options.imageSize = row.fileBytes;
    row.faults(options);
    // For a key pressed once the device has the second piece. The key comes
    // while the wizard pauses after the piece, as a person's would; the
    // window holds it until the pause is over. The device thread only sets
    // a flag: the key is pressed on the interface thread, by a timer.
    std::atomic<bool> pieceTwoIn{false};
    QTimer keyAfterPiece2;
    if (row.act == Act::kEscapeAfterPiece2) {
        options.onEvent = [&pieceTwoIn](const Device::Event& e) {
            if (e.kind != Device::EventKind::kPiece || e.text.rfind("piece 2:", 0) != 0) return;
            pieceTwoIn = true;
            Qt().Wake();
        };
        keyAfterPiece2.setInterval(1);
        QObject::connect(&keyAfterPiece2, &QTimer::timeout, [&pieceTwoIn, &keyAfterPiece2] {
            if (!pieceTwoIn) return;
            keyAfterPiece2.stop();
            Key(Qt::Key_Escape);
        });
        keyAfterPiece2.start();
    }
    StartDevice(options);

    KeyboardToFlashPage(file);
    Then(
        "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this, &row] {
            if (row.act == Act::kSwitchOn || row.act == Act::kEscapeAfterPiece2)
                m_device->PowerOn();
            else if (row.act == Act::kEscapeAtSwitchOn)
                Key(Qt::Key_Escape);
        });
    if (row.act != Act::kEscapeAfterPiece2) {
        Then(
            "the end state",
            [this, &row] {
                ui::Control* banner = PageControl(kFlash, res::IDC_FLASH_RESULT);
                return banner && banner->State() == row.state && MessageBoxUp() == row.box &&
                       (row.box || (Buttons() & (ui::PSWIZB_BACK | ui::PSWIZB_NEXT)));
            },
            [this, &row] {
                auto* banner =
                    dynamic_cast<ui::qt::StateBanner*>(PageWidget(kFlash, res::IDC_FLASH_RESULT));
                ASSERT_NE(banner, nullptr);
                EXPECT_TRUE(banner->isVisible());
                EXPECT_EQ(banner->State(), row.state);
                EXPECT_EQ(banner->Text(), QString::fromUtf8(row.word));
                auto* bar =
                    qobject_cast<QProgressBar*>(PageWidget(kFlash, res::IDC_FLASH_PROGRESS));
                ASSERT_NE(bar, nullptr);
                EXPECT_EQ(bar->isVisible(), row.barShownBytes >= 0);
                if (row.barShownBytes >= 0) {
                    EXPECT_EQ(bar->maximum(), row.fileBytes);
                    EXPECT_EQ(bar->value(), row.barShownBytes);
                    EXPECT_EQ(bar->text(), QString::fromUtf8(row.barText));
                }
                // Enter closes the box; then Escape ends the wizard.
                if (row.box) Key(Qt::Key_Return);
            });
        if (!row.wizardCloses) {
            Then(
                "the page after the end state",
                [this] { return OnPage(kFlash) && !MessageBoxUp(); }, [] { Key(Qt::Key_Escape); });
        }
    }

    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(TimedOut());
    // The banner's story: nothing until the upload, "Sending" during it,
    // then the end state, once.
    std::vector<ControlState> states;
    if (row.barShownBytes >= 0) states.push_back(ControlState::kBusy);
    states.push_back(row.state);
    EXPECT_EQ(m_tap.BannerStates(), states);
    std::string lastBarText;
    for (const Tap::Mark& m : m_tap.marks)
        if (m.id == res::IDC_FLASH_PROGRESS && m.what == ui::Change::kText) lastBarText = m.text;
    EXPECT_EQ(lastBarText, row.barText);
}

INSTANTIATE_TEST_SUITE_P(Rows, EndState, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.name; });

// Without colour the states still differ: each icon has its own shape, so
// even in grey the pictures are not the same.
TEST(StateBannerLook, EveryStateHasAnIconOfItsOwnShape) {
    const ControlState states[] = {ControlState::kBusy, ControlState::kSuccess,
                                   ControlState::kFailure, ControlState::kWarning,
                                   ControlState::kStopped};
    std::vector<QImage> shapes;
    for (ControlState state : states) {
        // All in one colour, seen in grey: only the shapes are left to tell.
        QImage img(48, 48, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        ui::qt::StateBanner::DrawIcon(p, QRectF(0, 0, 48, 48), state, Qt::darkGray);
        p.end();
        shapes.push_back(img.convertToFormat(QImage::Format_Grayscale8));
    }
    for (size_t i = 0; i < shapes.size(); ++i)
        for (size_t j = i + 1; j < shapes.size(); ++j)
            EXPECT_NE(shapes[i], shapes[j]) << "states " << i << " and " << j << " look alike";
    // And the colours differ too, for those who see them.
    std::set<QRgb> colors;
    for (ControlState state : states)
        colors.insert(ui::qt::StateBanner::ColorFor(state, QApplication::palette()).rgb());
    EXPECT_EQ(colors.size(), std::size(states));
    EXPECT_FALSE(
        ui::qt::StateBanner::ColorFor(ControlState::kNeutral, QApplication::palette()).isValid());
}

}  // namespace
}  // namespace guiwizard
