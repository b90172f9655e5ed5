// The window at other sizes than its template's: the template size is the
// smallest; a larger window gives the flash page's output box the room (the
// column beside it moves along), the buttons keep to the bottom right,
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
    // The box takes what the window grew, both ways; the column beside it
    // keeps its width and moves along.
    EXPECT_EQ(large.box.height(), small.box.height() + 240);
    EXPECT_EQ(large.box.width(), small.box.width() + 400);
    EXPECT_EQ(large.hint.width(), small.hint.width());
    EXPECT_EQ(large.hint.left(), small.hint.left() + 400);
    // The buttons keep to the bottom right corner.
    EXPECT_EQ(large.help.right() - small.help.right(), 400);
    EXPECT_EQ(large.help.bottom() - small.help.bottom(), 240);
    // The hint breaks after its colon, the time left whole on its own line.
    for (const QString& text : {small.hintText, large.hintText}) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("Waiting for the VELKOR to start:\n")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" left."))) << text.toStdString();
    }
}

}  // namespace
}  // namespace guiwizard
