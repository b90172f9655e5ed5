// Input during the upload. After each piece the wizard pauses a second and
// holds what the user does meanwhile; at the next dispatch after the pause
// it acts, as at any other moment: Cancel stops the upload at its next
// read, Help opens, the output box's menu works. The clicks and keys here
// take the window system's road (to the window, which Qt routes on), and
// each is made while the pause holds input.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "platform/ui/Control.h"
#include "platform/ui/qt/HelpWindow.h"
#include "platform/ui/qt/InputGate.h"
#include "res/Resources.h"
#include "sim/SampleFirmware.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

using ui::ControlState;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";
constexpr int kPiece = 1024;

QMenu* OutputMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w);
            m && m->objectName() == QLatin1String("vfOutputMenu") && m->isVisible())
            return m;
    return nullptr;
}

class UploadInput : public GuiWizardTest {
protected:
    // Counts the pieces the device takes in; wakes the interface thread so
    // the watcher looks at once.
    Device::Options CountingOptions(int64_t imageSize) {
        Device::Options options = DeviceOptions();
        options.imageSize = imageSize;
        options.onEvent = [this](const Device::Event& e) {
            if (e.kind != Device::EventKind::kPiece) return;
            ++m_pieces;
            Qt().Wake();
        };
        return options;
    }
    // Runs `act` on the interface thread once, in the pause after piece
    // `piece` (while the gate holds input), and notes that the input it
    // made was held.
    void InThePauseAfter(int piece, std::function<void()> act) {
        m_acts.push_back(Act{piece, std::move(act)});
    }
    void StartWatching() {
        m_watch.setInterval(1);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            for (Act& a : m_acts) {
                if (a.done || m_pieces < a.piece || !Qt().Gate().IsHeld()) continue;
                a.done = true;
                a.act();
                if (Qt().Gate().HeldCount() > 0) ++m_heldActs;
            }
            if (onTick) onTick();
        });
        m_watch.start();
    }

    struct Act {
        int piece;
        std::function<void()> act;
        bool done = false;
    };
    std::atomic<int> m_pieces{0};
    std::vector<Act> m_acts;
    int m_heldActs = 0;
    std::function<void()> onTick;
    QTimer m_watch;
};

enum class Stop { kClickCancel, kPressEscape };

struct StopRow {
    const char* name;
    Stop how;
};

void PrintTo(const StopRow& row, std::ostream* os) { *os << row.name; }

class UploadStop : public UploadInput, public ::testing::WithParamInterface<StopRow> {};

TEST_P(UploadStop, CancelInThePauseStopsTheUploadAtItsNextRead) {
    const StopRow& row = GetParam();
    constexpr int kBytes = 6 * kPiece;
    const std::vector<uint8_t> image = SampleFirmware::Image(kBytes);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    StartDevice(CountingOptions(kBytes));
    InThePauseAfter(2, [this, &row] {
        if (row.how == Stop::kClickCancel)
            ClickThroughWindow(SheetButton(ui::IDCANCEL));
        else
            KeyThroughWindow(Qt::Key_Escape);
    });
    StartWatching();

    KeyboardToFlashPage(file);
    Then(
        "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] { m_device->PowerOn(); });

    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(TimedOut());
    EXPECT_EQ(m_heldActs, 1) << "the input was not made inside the pause";
    // The read after the pause is where the upload stops: piece 3 is read,
    // not sent.
    ASSERT_TRUE(m_device->WaitFor([this] { return m_device->Image().size() >= 2 * kPiece; },
                                  std::chrono::seconds(2)));
    EXPECT_EQ(m_pieces, 2);
    EXPECT_EQ(Image(), bytes.substr(0, 2 * kPiece));
    const std::vector<ControlState> states = {ControlState::kBusy, ControlState::kStopped};
    EXPECT_EQ(m_tap.BannerStates(), states) << "no claim of success, no other ending";
    std::string lastBarText;
    for (const Tap::Mark& m : m_tap.marks)
        if (m.id == res::IDC_FLASH_PROGRESS && m.what == ui::Change::kText) lastBarText = m.text;
    EXPECT_EQ(lastBarText, "2048 of 6144 bytes sent");
}

INSTANTIATE_TEST_SUITE_P(Rows, UploadStop,
                         ::testing::Values(StopRow{"ClickCancel", Stop::kClickCancel},
                                           StopRow{"PressEscape", Stop::kPressEscape}),
                         [](const ::testing::TestParamInfo<StopRow>& p) { return p.param.name; });

TEST_F(UploadInput, HelpAndTheOutputMenuWorkWhileTheUploadRuns) {
    constexpr int kPieces = 6;
    const std::vector<uint8_t> image = SampleFirmware::Image(kPieces * kPiece);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    StartDevice(CountingOptions(kPieces * kPiece));
    QApplication::clipboard()->clear();

    int helpUpAfter = -1;  // pieces in when the help window was first seen up
    int menuUpAfter = -1;
    InThePauseAfter(1, [this] { ClickThroughWindow(SheetButton(ui::IDHELP)); });
    InThePauseAfter(
        3, [this] { ClickThroughWindow(PageWidget(kFlash, res::IDC_OUTPUT), Qt::RightButton); });
    onTick = [&, this] {
        if (helpUpAfter < 0 && Qt().Help() && Qt().Help()->isVisible()) {
            helpUpAfter = m_pieces;
            Qt().Help()->close();
        }
        if (QMenu* menu = OutputMenu(); menu && menuUpAfter < 0) {
            menuUpAfter = m_pieces;
            QTest::keyClick(menu, Qt::Key_A);  // Copy &all
        }
    };
    StartWatching();

    KeyboardToFlashPage(file);
    Then(
        "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] { m_device->PowerOn(); });
    Then(
        "the flash ends with Next",
        [this] {
            ui::Control* next = ui::GetDlgItem(Sheet()->GetWindow(), ui::ID_WIZNEXT);
            return OnPage(kFlash) && FlashStatus() == kFlashed && next && next->IsEnabled();
        },
        [this] { ClickThroughWindow(SheetButton(ui::ID_WIZNEXT)); });
    Then(
        "the finished page", [this] { return OnPage(kFinished); },
        [this] { ClickThroughWindow(SheetButton(ui::ID_WIZFINISH)); });

    EXPECT_EQ(RunWizard(), ui::ID_WIZFINISH);
    ASSERT_FALSE(TimedOut());
    EXPECT_EQ(m_heldActs, 2) << "the clicks were not made inside the pauses";
    // Each opened before the piece after next: at the first dispatch after
    // its pause, not at the end of the upload.
    EXPECT_GE(helpUpAfter, 1);
    EXPECT_LE(helpUpAfter, 2) << "Help waited for the upload";
    EXPECT_GE(menuUpAfter, 3);
    EXPECT_LE(menuUpAfter, 4) << "the output box's menu waited for the upload";
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Erase flash")))
        << "Copy all on the menu did nothing";
    ASSERT_TRUE(m_device->WaitFor([&] { return m_device->Image().size() >= bytes.size(); },
                                  std::chrono::seconds(2)));
    EXPECT_EQ(Image(), bytes) << "the device must have the file byte for byte";
}

}  // namespace
}  // namespace guiwizard
