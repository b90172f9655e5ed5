// Controls built from templates: where they are, and that the user's actions
// on them reach the model.
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/GroupFrame.h"
#include "platform/ui/qt/ModelRadioButton.h"
#include "platform/ui/qt/PictureView.h"
#include "platform/ui/qt/ResourceImages.h"
#include "platform/ui/qt/SpinArrows.h"
#include "tests/gui/qt/QtFixture.h"

namespace vftest {
namespace {

// Checks the Qt widgets made for dialog templates against the model windows behind them, in both
// directions: messages and calls on the model must show in the widget, and clicks and keys on the
// widget must show in the model and in the commands a page records. The sheet tests queue steps on
// a UserScript before DoModal, which blocks while they run; the last step clicks Cancel so that it
// returns. The picture test needs no sheet and works on a temporary image folder.
class QtControlsTest : public QtTest {};

QPushButton* Button(TestSheet& sheet, int id) { return Widget<QPushButton>(sheet.GetWindow(), id); }

TEST_F(QtControlsTest, DialogUnitsFollowTheFontsAverageWidthAndHeight) {
    TestPage a(kPageA);
    TestSheet sheet({&a});
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        QWidget* pageWidget = WidgetOf(page);
        QFontMetricsF fm(pageWidget->font());
        // The mean advance over the 52 letters is the horizontal base unit. Four dialog units make
        // one such width and eight make one line height, so the static's 40 by 16 units come to 10
        // widths by 2 lines.
        double avg = fm.horizontalAdvance(
                         QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                     52;
        double height = fm.height();
        // The first static sits at 4,8 and is 40 x 16 dialog units: one
        // average character in, one line down, ten characters wide, two lines high.
        QWidget* first = WidgetOf(page->Children().at(0));
        EXPECT_NEAR(first->x(), avg, 1);
        EXPECT_NEAR(first->y(), height, 1);
        EXPECT_NEAR(first->width(), 10 * avg, 1);
        EXPECT_NEAR(first->height(), 2 * height, 1);
        auto* label = dynamic_cast<QLabel*>(first);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("First line\nSecond line"));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        auto* centred = dynamic_cast<QLabel*>(WidgetOf(page->Children().at(1)));
        EXPECT_TRUE(centred->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(centred->accessibleName(), QStringLiteral("Centred"));
        EXPECT_EQ(Widget<QPushButton>(page, kIdButton)->accessibleName(), QStringLiteral("Do it"));
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtControlsTest, SpinStepsWithArrowKeysAndButtonsWithinItsRange) {
    TestPage b(kPageB);
    TestSheet sheet({&b});
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        ui::HWND spin = ui::GetDlgItem(page, 1002)->Handle();
        // The low word is the upper limit and the high word the lower one, so the spin runs from 1
        // to 35.
        ui::SendMessage(spin, ui::UDM_SETRANGE, 0, ui::MAKELONG(35, 1));
        ui::SendMessage(spin, ui::UDM_SETPOS, 0, ui::MAKELONG(1, 0));
    });
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        ui::Control* spin = ui::GetDlgItem(page, 1002);
        auto* edit = Widget<QLineEdit>(page, 1001);
        auto* arrows = Widget<ui::qt::SpinArrows>(page, 1002);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(arrows, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("1"));
        // The arrows sit inside the right end of the buddy.
        EXPECT_EQ(arrows->x(), edit->geometry().right() + 1);
        EXPECT_EQ(arrows->y(), edit->y());
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(spin->SpinPos(), 2);
        EXPECT_EQ(edit->text(), QStringLiteral("2"));
        QTest::keyClick(edit, Qt::Key_Down);
        // From 2 the first Down reaches 1; this second one must have no effect, as 1 is the lower
        // limit.
        QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_EQ(spin->SpinPos(), 1) << "stepped below the range";
        auto buttons = arrows->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 2);
        // Asks for the arrow's direction rather than counting on the order in which the children
        // are found.
        QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
        Click(up);
        EXPECT_EQ(edit->text(), QStringLiteral("2"));
        // Typed text: the model hears it, and the next step starts from it.
        edit->selectAll();
        // With the old text selected the keys replace it; without that the digits would join the 2
        // already in the box.
        QTest::keyClicks(edit, QStringLiteral("35"));
        EXPECT_EQ(ui::GetDlgItem(page, 1001)->Text(), "35");
        // 35 is the upper limit, so a step that starts from the typed value must stay there; one
        // that started from the old 2 would show 3.
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(edit->text(), QStringLiteral("35")) << "stepped above the range";
    });
    user.Then([&] {
        // Typing reached the page as EN_CHANGE of the edit box.
        bool sawChange = false;
        // Looks for at least one notice and not for a count, as typing 35 can report a change for
        // each digit.
        for (auto [id, code] : b.commands)
            if (id == 1001 && code == ui::EN_CHANGE) sawChange = true;
        EXPECT_TRUE(sawChange);
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtControlsTest, RadioButtonsFollowTheModelAndTabReachesTheCheckedOne) {
    TestPage b(kPageB);
    TestSheet sheet({&b});
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        ui::SendMessage(ui::GetDlgItem(page, 1007)->Handle(), ui::BM_SETCHECK, ui::BST_CHECKED, 0);
        auto* r19200 = Widget<QRadioButton>(page, 1007);
        auto* r38400 = Widget<QRadioButton>(page, 1008);
        EXPECT_TRUE(r19200->isChecked());
        EXPECT_TRUE(r19200->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(r38400->focusPolicy() & Qt::TabFocus);
        Click(r38400);
        EXPECT_TRUE(ui::GetDlgItem(page, 1008)->IsChecked());
        EXPECT_FALSE(ui::GetDlgItem(page, 1007)->IsChecked());
        EXPECT_TRUE(r38400->isChecked());
        EXPECT_FALSE(r19200->isChecked());
        EXPECT_TRUE(r38400->focusPolicy() & Qt::TabFocus);
        // Clicking the checked one leaves it checked.
        Click(r38400);
        EXPECT_TRUE(r38400->isChecked());
        // Arrow keys move through the group and choose.
        r38400->setFocus();
        // Up goes from 1008 back to 1007, and choosing moves the focus with it.
        QTest::keyClick(r38400, Qt::Key_Up);
        EXPECT_TRUE(ui::GetDlgItem(page, 1007)->IsChecked());
        EXPECT_TRUE(r19200->hasFocus());
        // The group box frames the buttons without taking their clicks.
        auto* group = dynamic_cast<ui::qt::GroupFrame*>(WidgetOf(page->Children().at(5)));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Title(), QStringLiteral("Baud Rate"));
        EXPECT_TRUE(group->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A one-line text the stand-in font makes wider than its control
        // runs on instead of being cut.
        auto* label = dynamic_cast<QLabel*>(WidgetOf(page->Children().at(0)));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->width(),
                  label->fontMetrics().horizontalAdvance(QStringLiteral("Comm Port:")));
    });
    user.Then([&] {
        std::vector<int> clicks;
        for (auto [id, code] : b.commands)
            if (code == ui::BN_CLICKED) clicks.push_back(id);
        // Two clicks on 1008, the second while it was already checked, then the arrow key's choice
        // of 1007. The BM_SETCHECK at the start set 1007 without a BN_CLICKED, or the list would
        // begin with it.
        EXPECT_EQ(clicks, (std::vector<int>{1008, 1008, 1007}));
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtControlsTest, DisabledControlsTakeNoClicks) {
    TestPage a(kPageA);
    TestSheet sheet({&a});
    UserScript user;
    user.Then([&] {
        ui::GetDlgItem(PageWindow(sheet, 0), kIdButton)->EnableWindow(false);
        auto* button = Widget<QPushButton>(PageWindow(sheet, 0), kIdButton);
        EXPECT_FALSE(button->isEnabled());
        Click(button);
    });
    user.Then([&] {
        EXPECT_TRUE(a.commands.empty());
        ui::GetDlgItem(PageWindow(sheet, 0), kIdButton)->ShowWindow(false);
        EXPECT_FALSE(Widget<QPushButton>(PageWindow(sheet, 0), kIdButton)->isVisible());
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(c);
    return img;
}

TEST_F(QtControlsTest, PicturesComeFromTheImageFolderOrArePlaceholders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is set for the whole class and not for one object, so the test sets it again at
    // its end to keep its temporary folder from later tests.
    ui::qt::ResourceImages::SetDirectory(dir.path());
    EXPECT_FALSE(ui::qt::ResourceImages::HasIcon(128));
    EXPECT_FALSE(ui::qt::ResourceImages::Icon(128).isNull()) << "no placeholder icon";
    QPixmap placeholder = ui::qt::ResourceImages::Bitmap(129, QSize(80, 60), 2.0);
    EXPECT_EQ(placeholder.deviceIndependentSize().toSize(), QSize(80, 60));

    ASSERT_TRUE(Solid(16, 16, Qt::red).save(dir.filePath(QStringLiteral("icon-128-16.png"))));
    ASSERT_TRUE(Solid(32, 32, Qt::red).save(dir.filePath(QStringLiteral("icon-128-32.png"))));
    ASSERT_TRUE(Solid(322, 243, Qt::blue).save(dir.filePath(QStringLiteral("bitmap-129.png"))));
    EXPECT_TRUE(ui::qt::ResourceImages::HasIcon(128));
    // The two files saved for id 128 must end up as two sizes of one icon.
    QList<QSize> sizes = ui::qt::ResourceImages::Icon(128).availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));
    // Fitted into the control, keeping its shape, sharp at the screen's density.
    QPixmap fitted = ui::qt::ResourceImages::Bitmap(129, QSize(161, 122), 2.0);
    EXPECT_EQ(fitted.devicePixelRatio(), 2.0);
    // 161 x 122 at density 2.0 is 322 x 244 device pixels. The 322 x 243 picture fits that without
    // scaling and comes to 161 x 121.5, so the limits allow half a unit for rounding.
    EXPECT_LE(fitted.deviceIndependentSize().width(), 161.5);
    EXPECT_LE(fitted.deviceIndependentSize().height(), 122.5);
    // 322 / 243 is about 1.325; the 0.02 leaves room for rounding to whole pixels.
    EXPECT_NEAR(fitted.width() / double(fitted.height()), 322.0 / 243.0, 0.02);
    EXPECT_EQ(fitted.toImage().pixelColor(fitted.width() / 2, fitted.height() / 2),
              QColor(Qt::blue));
    ui::qt::ResourceImages::SetDirectory(QString());
}

}  // namespace
}  // namespace vftest
