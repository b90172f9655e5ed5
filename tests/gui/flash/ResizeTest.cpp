// The window at other sizes than its template's: the template size is the
// smallest; a larger window gives the flash page's output box the room (the
// column beside it gets the width), the buttons keep to the bottom right,
// the size is kept for the next run, and the wait's hint breaks after its
// colon rather than inside the time left.
#include <QLabel>
#include <QSettings>

#include "platform/ui/Control.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

constexpr const char* kTurnOn = "Please turn on your VELKOR now";

class Resize : public GuiWizardTest {};

TEST_F(Resize, TheOutputBoxTakesTheRoomAndTheSizeIsKept) {
    StartDevice(DeviceOptions());
    const std::string file = WriteFile("firmware.bin", std::string(3000, 'A'));
    KeyboardToFlashPage(file);
    struct Seen {
        QSize window;
        QRect box, hint, help;
        QString hintText;
    };
    Seen small, large;
    QSize smallest, clamped, kept;
    auto look = [this] {
        Seen s;
        s.window = Front()->size();
        s.box = PageWidget(kFlash, res::IDC_OUTPUT)->geometry();
        s.hint = PageWidget(kFlash, res::IDC_FLASH_WAIT_HINT)->geometry();
        s.help = SheetButton(ui::IDHELP)->geometry();
        s.hintText = static_cast<QLabel*>(PageWidget(kFlash, res::IDC_FLASH_WAIT_HINT))->text();
        return s;
    };
    Then(
        "the switch-on wait, at the template's size",
        [this] {
            return OnPage(kFlash) && FlashStatus() == kTurnOn &&
                   PageWidget(kFlash, res::IDC_FLASH_WAIT_HINT)->isVisible();
        },
        [&, this] {
            small = look();
            smallest = Front()->minimumSize();
            Front()->resize(small.window + QSize(400, 240));
        });
    Then(
        "larger", [this] { return Front()->width() > 0; },
        [&, this] {
            large = look();
            kept = QSettings(QSettings::IniFormat, QSettings::UserScope,
                             QStringLiteral("velkor-flash"), QStringLiteral("window"))
                       .value(QStringLiteral("size"))
                       .toSize();
            Front()->resize(100, 100);
            clamped = Front()->size();
            Press(ui::IDCANCEL);
        });
    Then(
        "the cancel's box", [this] { return MessageBoxUp(); }, [] { Key(Qt::Key_Return); });
    RunWizard();
    ASSERT_FALSE(TimedOut());

    EXPECT_EQ(small.window, smallest) << "it opens at its smallest size";
    EXPECT_EQ(clamped, smallest) << "never smaller than the template";
    EXPECT_EQ(large.window, small.window + QSize(400, 240));
    EXPECT_EQ(kept, large.window) << "the size to open at next time";
    // The box grows down by what the window grew, and keeps its width: the
    // column beside it takes the width.
    EXPECT_EQ(large.box.height(), small.box.height() + 240);
    EXPECT_EQ(large.box.width(), small.box.width());
    EXPECT_EQ(large.hint.width(), small.hint.width() + 400);
    // The buttons keep to the bottom right corner.
    EXPECT_EQ(large.help.right() - small.help.right(), 400);
    EXPECT_EQ(large.help.bottom() - small.help.bottom(), 240);
    // Narrow, the hint breaks after its colon, the time left whole on its
    // own line; wide, it is one line.
    EXPECT_TRUE(small.hintText.startsWith(QStringLiteral("Waiting for the VELKOR to start:\n")))
        << small.hintText.toStdString();
    EXPECT_TRUE(small.hintText.endsWith(QStringLiteral(" left."))) << small.hintText.toStdString();
    EXPECT_FALSE(large.hintText.contains(QLatin1Char('\n'))) << large.hintText.toStdString();
}

}  // namespace
}  // namespace guiwizard
