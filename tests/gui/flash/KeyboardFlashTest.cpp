// A whole firmware update in the window with the keyboard alone: Enter,
// Tab, typing, Alt+N, no mouse. The simulated VELKOR on COM1 must get the
// file byte for byte, and the wizard must end with Finish.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QProgressBar>

#include "platform/ui/Control.h"
#include "platform/ui/qt/OutputView.h"
#include "platform/ui/qt/RowListView.h"
#include "platform/ui/qt/StateBanner.h"
#include "res/Resources.h"
#include "sim/SampleFirmware.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

using velkor::sim::SampleFirmware;

// Two groups of tests drive the wizard by queueing steps with Then, a condition to wait for and an
// action to take once it holds, before RunWizard plays them in order. The first flashes a
// 2500-byte image from the welcome page to Finish, then compares the device's copy with the file
// and the texts and states recorded in m_tap with the expected sequences. The second reaches the
// file page by three routes, two of them using the mouse, and checks where typing lands. In both,
// the device is started before the steps are queued.
constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";

class KeyboardFlash : public GuiWizardTest {};

TEST_F(KeyboardFlash, AWholeFlashWithTheKeyboardOnlyEndsWithFinish) {
    // 2500 bytes go out as pieces of 1024, 1024 and 452, so the run covers full pieces and a short
    // last one.
    const std::vector<uint8_t> image = SampleFirmware::Image(2500);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    // Knowing the size lets the device confirm the last piece. Without it the upload would end as
    // a warning, not as flashed.
    options.imageSize = static_cast<int64_t>(bytes.size());
    StartDevice(options);

    Then(
        "the welcome page", [this] { return OnPage(kWelcome); },
        [this] {
            // Enter presses the default button, Next.
            auto* next = qobject_cast<QWidget*>(
                ui::qt::QtBackend::ControlWidget(Sheet()->GetWindow(), ui::ID_WIZNEXT));
            EXPECT_EQ(FocusWidget(), next);
            Key(Qt::Key_Return);
        });
    Then(
        "the port page lists COM1", [this] { return OnPage(kPort); },
        [this] {
            auto* list = dynamic_cast<ui::qt::RowListView*>(PageWidget(kPort, res::IDC_PORT_LIST));
            // A failed ASSERT returns from this lambda only, before the null pointer is used and
            // before Alt+N is pressed; it does not leave the test body.
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("COM1"));
            EXPECT_EQ(list->topLevelItem(0)->text(1),
                      QString::fromStdString(m_device->SlavePath()));
            EXPECT_EQ(list->CurrentRow(), 0) << "the number in the box selects its row";
            // The page opens with the keyboard in the number's box, its
            // text selected: typing replaces it.
            ASSERT_EQ(FocusWidget(), PageWidget(kPort, res::IDC_PORT_EDIT));
            Type(QStringLiteral("1"));
            // Had the typed digit been added to a 1 already in the box, the text would be "11".
            EXPECT_EQ(PageControl(kPort, res::IDC_PORT_EDIT)->Text(), "1");
            Key(Qt::Key_N, Qt::AltModifier);
        });
    Then(
        "the file page", [this] { return OnPage(kFile); },
        [this, file] {
            ASSERT_EQ(FocusWidget(), PageWidget(kFile, res::IDC_FILENAME))
                << "the file name is typed at once";
            Type(QString::fromStdString(file));
            Key(Qt::Key_Return);
        });
    Then(
        "the instructions page", [this] { return OnPage(kInstructions); },
        [] { Key(Qt::Key_Return); });
    Then(
        "the flash page asks for the switch-on",
        [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] {
            // No progress yet, and no outcome.
            EXPECT_FALSE(PageWidget(kFlash, res::IDC_FLASH_PROGRESS)->isVisible());
            EXPECT_FALSE(PageWidget(kFlash, res::IDC_FLASH_RESULT)->isVisible());
            // The device stays off until the page asks for it, so the checks above see the page
            // before any upload.
            m_device->PowerOn();
        });
    Then(
        "the flash ends with Next",
        [this] {
            // Looked up afresh at each poll, and null until there is such a button. The status
            // text alone is not enough to go on: Alt+N does nothing while Next is disabled, so the
            // step waits for both.
            ui::Control* next = ui::GetDlgItem(Sheet()->GetWindow(), ui::ID_WIZNEXT);
            return OnPage(kFlash) && FlashStatus() == kFlashed && next && next->IsEnabled();
        },
        [this] {
            auto* banner =
                dynamic_cast<ui::qt::StateBanner*>(PageWidget(kFlash, res::IDC_FLASH_RESULT));
            ASSERT_NE(banner, nullptr);
            EXPECT_TRUE(banner->isVisible());
            EXPECT_EQ(banner->State(), ui::ControlState::kSuccess);
            EXPECT_EQ(banner->Text(), QStringLiteral("Flashed"));
            auto* bar = qobject_cast<QProgressBar*>(PageWidget(kFlash, res::IDC_FLASH_PROGRESS));
            EXPECT_EQ(bar->value(), 2500);
            EXPECT_EQ(bar->text(), QStringLiteral("2500 of 2500 bytes sent"));
            // The output box is where the keyboard went on this page (not
            // Cancel, where Qt puts it when Next is disabled under it), and
            // it shows the device's lines in a monospace font.
            auto* output = dynamic_cast<ui::qt::OutputView*>(PageWidget(kFlash, res::IDC_OUTPUT));
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(FocusWidget(), output);
            const QFontMetrics metrics(output->font());
            // Both strings have five characters, one set narrow and the other wide, so their
            // widths agree only if the font gives each character the same advance.
            EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii.")),
                      metrics.horizontalAdvance(QStringLiteral("WWWW*")))
                << QFontInfo(output->font()).family().toStdString();
            EXPECT_TRUE(output->toPlainText().contains(QStringLiteral("Erase flash")));
            Key(Qt::Key_N, Qt::AltModifier);
        });
    Then(
        "the finished page", [this] { return OnPage(kFinished); },
        [this] {
            auto* finish = ui::qt::QtBackend::ControlWidget(Sheet()->GetWindow(), ui::ID_WIZFINISH);
            EXPECT_EQ(FocusWidget(), finish) << "Enter is for Finish now";
            Key(Qt::Key_Return);
        });

    EXPECT_EQ(RunWizard(), ui::ID_WIZFINISH);
    ASSERT_FALSE(TimedOut());
    // The device receives on its own thread, so its copy may lag behind the window. Waiting for at
    // least 2500 bytes, not exactly that many, lets surplus bytes through to fail the comparison
    // below.
    ASSERT_TRUE(m_device->WaitFor([this] { return m_device->Image().size() >= 2500; },
                                  std::chrono::seconds(2)));
    EXPECT_EQ(Image(), bytes) << "the device must have the file byte for byte";
    EXPECT_EQ(m_device->YCount(), 1);
    // What the bar said on the way: the figures, about a second per piece
    // left, the wait for the device, the end.
    std::vector<std::string> said;
    // Only text changes of the bar are kept, in the order they came; other marks, such as the
    // banner's, are passed over.
    for (const Tap::Mark& m : m_tap.marks)
        if (m.id == res::IDC_FLASH_PROGRESS && m.what == ui::Change::kText) said.push_back(m.text);
    // The seconds follow the pieces left, rounded up: 2500 bytes are 3 pieces, 1476 after the
    // first are 2, and the last 452 are 1. The full count appears twice, first while the device's
    // answer is awaited and then without the wait. Comparing the whole list also catches a
    // repeated or missing text.
    const std::vector<std::string> expected = {
        "0 of 2500 bytes, about 3 s left", "1024 of 2500 bytes, about 2 s left",
        "2048 of 2500 bytes, about 1 s left", "2500 of 2500 bytes sent, waiting for the VELKOR",
        "2500 of 2500 bytes sent"};
    EXPECT_EQ(said, expected);
    const std::vector<ui::ControlState> states = {ui::ControlState::kBusy,
                                                  ui::ControlState::kSuccess};
    EXPECT_EQ(m_tap.BannerStates(), states);
}

// However the user comes to the file page (the keyboard in the port box,
// a click on Next, Back from the instructions), the keyboard is in the
// file-name box and what is typed is the file's name.
enum class Arrive { kAltNFromThePortBox, kClickNext, kBackFromInstructions };

// The name becomes the end of the test's name, so it must be unique and hold only characters
// allowed there.
struct ArriveRow {
    const char* name;
    Arrive how;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArriveRow; otherwise failures print the row's raw bytes.
void PrintTo(const ArriveRow& row, std::ostream* os) { *os << row.name; }

class FilePageFocus : public GuiWizardTest, public ::testing::WithParamInterface<ArriveRow> {};

TEST_P(FilePageFocus, TheFilePageOpensWithTheKeyboardInTheFileNameBox) {
    const ArriveRow& row = GetParam();
    // These ten bytes are never flashed, since the device is not switched on. The file only gets
    // the Back route past the file page.
    const std::string file = WriteFile("firmware.bin", "0123456789");
    Device::Options options = DeviceOptions();
    StartDevice(options);
    Then(
        "the welcome page", [this] { return OnPage(kWelcome); },
        [this] { ClickThroughWindow(SheetButton(ui::ID_WIZNEXT)); });
    Then(
        "the port page", [this] { return OnPage(kPort); },
        [this, &row] {
            if (row.how == Arrive::kAltNFromThePortBox) {
                ASSERT_EQ(FocusWidget(), PageWidget(kPort, res::IDC_PORT_EDIT));
                Key(Qt::Key_N, Qt::AltModifier);
            } else {
                ClickThroughWindow(SheetButton(ui::ID_WIZNEXT));
            }
        });
    // These steps must be queued before the final file page step, whose condition already holds on
    // the first visit. Queued in this order, the route is file page, instructions, Back, and the
    // last step meets the second visit.
    if (row.how == Arrive::kBackFromInstructions) {
        Then(
            "the file page on the way", [this] { return OnPage(kFile); },
            [this, file] {
                // This also leaves a name in the box, so on the return the test can tell replacing
                // from appending.
                TypeInto(res::IDC_FILENAME, file);
                ClickThroughWindow(SheetButton(ui::ID_WIZNEXT));
            });
        Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] { ClickThroughWindow(SheetButton(ui::ID_WIZBACK)); });
    }
    Then(
        "the file page", [this] { return OnPage(kFile); },
        [this] {
            ASSERT_EQ(FocusWidget(), PageWidget(kFile, res::IDC_FILENAME));
            // The path need not exist: Escape ends the wizard before the name is submitted.
            Type(QStringLiteral("/typed/at/once.hex"));
            EXPECT_EQ(PageControl(kFile, res::IDC_FILENAME)->Text(), "/typed/at/once.hex")
                << "the keys went elsewhere, or added to the name already there";
            Key(Qt::Key_Escape);
        });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(TimedOut());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FilePageFocus,
    ::testing::Values(ArriveRow{"AltNFromThePortBox", Arrive::kAltNFromThePortBox},
                      ArriveRow{"ClickNext", Arrive::kClickNext},
                      ArriveRow{"BackFromInstructions", Arrive::kBackFromInstructions}),
    [](const ::testing::TestParamInfo<ArriveRow>& p) { return p.param.name; });

}  // namespace
}  // namespace guiwizard
