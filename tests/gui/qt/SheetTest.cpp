// The wizard sheet as a person uses it: buttons, keys, the title-bar close
// and the window menu, all reaching the model through the Qt widgets.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "platform/ui/CWinApp.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/HelpWindow.h"
#include "tests/gui/qt/QtFixture.h"

namespace vftest {
namespace {

using ui::ID_WIZBACK;
using ui::ID_WIZFINISH;
using ui::ID_WIZNEXT;
using ui::IDCANCEL;
using ui::IDHELP;

// Each test queues its user steps first and then calls DoModal, which does not return until one of
// the steps ends the sheet. The steps run inside that call, so the pages and the sheet they
// capture by reference are still alive. A script whose last step does not end the sheet would
// leave DoModal waiting.
class QtSheetTest : public QtTest {};

// The lookup ends in a dynamic_cast, so an id that is missing or belongs to another kind of widget
// gives null. Click checks for that, but callers that use the pointer directly do not.
QPushButton* Button(TestSheet& sheet, int id) { return Widget<QPushButton>(sheet.GetWindow(), id); }

// Walks the pages 0, 1, 2, 1 and then cancels. Every step first checks the page the previous click
// led to and makes its own click last, so each check sees the result of a completed step.
TEST_F(QtSheetTest, NextBackAndCancelClicksReachTheSheet) {
    TestPage a(kPageA), b(kPageB), c(kPageC);
    TestSheet sheet({&a, &b, &c});
    UserScript user;
    user.Then([&] {
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        QWidget* top = WidgetOf(sheet.GetWindow());
        // A failed ASSERT returns from this lambda only, not from the test, so DoModal would still
        // be waiting for a step to end the sheet.
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->isVisible());
        EXPECT_EQ(top->windowTitle(), QStringLiteral("Page A"));  // a wizard's title names the page
        EXPECT_TRUE(WidgetOf(PageWindow(sheet, 0))->isVisible());
        Click(Button(sheet, ID_WIZNEXT));
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_FALSE(WidgetOf(PageWindow(sheet, 0))->isVisible());
        EXPECT_TRUE(WidgetOf(PageWindow(sheet, 1))->isVisible());
        EXPECT_EQ(WidgetOf(sheet.GetWindow())->windowTitle(), QStringLiteral("Page B"));
        Click(Button(sheet, ID_WIZNEXT));
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        Click(Button(sheet, ID_WIZBACK));
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        // Page B has been activated twice by now: by Next from page A and by Back from page C.
        EXPECT_EQ(b.setActiveCount, 2);
        Click(Button(sheet, IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Runs through all eight combinations of the three mask bits: 1 enables Back, 2 enables Next and 4
// puts Finish in Next's place. Finish wins over Next, so mask 6 hides Next although its bit is
// set, and mask 7 differs from it only in Back being enabled.
TEST_F(QtSheetTest, WizardButtonMasksEnableDisableAndSwapNextForFinish) {
    struct Case {
        ui::LPARAM mask;
        bool back, nextShown, nextEnabled, finishShown;
    };
    // The last row must be one that shows Finish, because the key press after the loop relies on
    // the state it leaves behind.
    const Case cases[] = {
        {0, false, true, false, false}, {1, true, true, false, false},
        {2, false, true, true, false},  {3, true, true, true, false},
        {4, false, false, false, true}, {5, true, false, false, true},
        {6, false, false, false, true}, {7, true, false, false, true},
    };
    TestPage a(kPageA, 0);
    TestSheet sheet({&a});
    UserScript user;
    for (const Case& k : cases) {
        // PostMessage only queues the mask, so the buttons are checked in a separate step. Both
        // steps hold their own copy of the row, since they run only after this loop has ended.
        user.Then([&sheet, k] {
            ui::PostMessage(sheet.GetSafeHwnd(), ui::PSM_SETWIZBUTTONS, 0, k.mask);
        });
        user.Then([&sheet, k] {
            SCOPED_TRACE("mask " + std::to_string(k.mask));
            QPushButton* back = Button(sheet, ID_WIZBACK);
            QPushButton* next = Button(sheet, ID_WIZNEXT);
            QPushButton* finish = Button(sheet, ID_WIZFINISH);
            EXPECT_EQ(back->isEnabled(), k.back);
            EXPECT_EQ(next->isVisible(), k.nextShown);
            // Rows 4 to 7 hide Next, so their nextEnabled value is not compared.
            if (k.nextShown) {
                EXPECT_EQ(next->isEnabled(), k.nextEnabled);
            }
            EXPECT_EQ(finish->isVisible(), k.finishShown);
            if (k.finishShown) {
                EXPECT_TRUE(finish->isEnabled());
                EXPECT_TRUE(finish->isDefault());                 // Enter presses Finish
                EXPECT_EQ(finish->geometry(), next->geometry());  // in the place of Next
            } else {
                EXPECT_TRUE(next->isDefault());
            }
            EXPECT_TRUE(Button(sheet, IDCANCEL)->isEnabled());
        });
    }
    // Finish shown: Enter ends the wizard with ID_WIZFINISH.
    user.Then([&sheet] { QTest::keyClick(WidgetOf(sheet.GetWindow()), Qt::Key_Return); });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
}

TEST_F(QtSheetTest, KeyboardAloneDrivesTheWizard) {
    TestPage a(kPageA), b(kPageB, ui::PSWIZB_BACK | ui::PSWIZB_FINISH);
    TestSheet sheet({&a, &b});
    UserScript user;
    // The next step sends its key to the focus widget, which is null while no window of the
    // program is active.
    user.WaitUntil([] { return QApplication::activeWindow() != nullptr; }, "the sheet is active");
    user.Then([&] {
        // Enter: the default button, Next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        // Alt+B: the Back button's mnemonic (a mnemonic presses the button
        // visibly, so the click lands a moment later).
        QTest::keyClick(WidgetOf(sheet.GetWindow()), Qt::Key_B, Qt::AltModifier);
    });
    user.WaitUntil([&] { return sheet.GetActiveIndex() == 0; }, "Alt+B goes back");
    user.Then([&] { QTest::keyClick(WidgetOf(sheet.GetWindow()), Qt::Key_N, Qt::AltModifier); });
    user.WaitUntil([&] { return sheet.GetActiveIndex() == 1; }, "Alt+N goes on");
    user.Then([&] {
        // Tab order: the page's controls in template order, then the buttons.
        QWidget* edit = Widget<QWidget>(PageWindow(sheet, 1), 1001);
        edit->setFocus();
        // The focus chain also holds widgets that Tab passes over, so the loop moves on until one
        // has the TabFocus bit. Starting from 1001, the first such widget has to be 1007.
        QWidget* next = edit->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        EXPECT_EQ(next, Widget<QWidget>(PageWindow(sheet, 1), 1007));
        // The buttons' mnemonics work from inside an edit box too.
        QTest::keyClick(edit, Qt::Key_B, Qt::AltModifier);
    });
    user.WaitUntil([&] { return sheet.GetActiveIndex() == 0; }, "Alt+B from an edit box goes back");
    user.Then([&] {
        // Esc: Cancel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(QtSheetTest, TitleBarCloseIsCancelAndQtDoesNotCloseOnItsOwn) {
    TestPage a(kPageA);
    TestSheet sheet({&a});
    // Starts as false, so the check after DoModal also fails if the step never ran.
    bool stillUp = false;
    UserScript user;
    user.Then([&] {
        QWidget* top = WidgetOf(sheet.GetWindow());
        top->close();  // what the window manager's close asks for
        // Read right after close(): had Qt accepted the close event, the window would already be
        // hidden here.
        stillUp = top->isVisible();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(stillUp) << "the model closes the sheet, not Qt";
}

TEST_F(QtSheetTest, TheSheetMenuOffersTheItemsOfItsSystemMenu) {
    TestPage a(kPageA);
    TestSheet sheet({&a});
    UserScript user;
    user.Then([&] {
        QWidget* top = WidgetOf(sheet.GetWindow());
        QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(10, 10),
                             top->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(top, &ev);
    });
    user.WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, "the menu is open");
    user.Then([&] {
        auto* menu = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        QAction* about = nullptr;
        for (QAction* act : menu->actions()) {
            // Separators are written as "-", so a single list comparison covers the entries, their
            // order and the place of the separator.
            texts << (act->isSeparator() ? QStringLiteral("-") : act->text());
            if (act->text() == QStringLiteral("&About the test...")) about = act;
        }
        EXPECT_EQ(texts, (QStringList{QStringLiteral("&Close"), QStringLiteral("-"),
                                      QStringLiteral("&About the test...")}));
        ASSERT_NE(about, nullptr);
        about->trigger();
        // Triggering an action from code does not close the popup as a user's choice would, so the
        // menu is closed explicitly.
        menu->close();
    });
    user.Then([&] {
        // Exactly one command must have arrived, carrying the About entry's id.
        EXPECT_EQ(sheet.sysCommands, std::vector<ui::UINT>{0x0010});
        EXPECT_EQ(sheet.GetActiveIndex(), 0);  // the About entry leaves the wizard as it was
        Click(Button(sheet, IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(QtSheetTest, SheetIsSizedForItsLargestPageAndButtonsSitBelowIt) {
    TestPage a(kPageA), wide(kPageWide);
    TestSheet sheet({&a, &wide});
    UserScript user;
    user.Then([&] {
        QWidget* top = WidgetOf(sheet.GetWindow());
        QWidget* page = WidgetOf(PageWindow(sheet, 0));
        // Converts dialog units to pixels using the page's own font, so the expected sizes hold
        // whatever font the platform supplies.
        ui::qt::DialogUnits units(page->font());
        // The page area holds the 338 x 198 page although the first page is smaller.
        EXPECT_EQ(page->size(), units.Size(338, 198));
        QPushButton* next = Button(sheet, ID_WIZNEXT);
        QPushButton* back = Button(sheet, ID_WIZBACK);
        QPushButton* cancel = Button(sheet, IDCANCEL);
        QPushButton* help = Button(sheet, IDHELP);
        EXPECT_GE(next->y(), page->geometry().bottom());
        // QRect::right() is the last pixel inside the rectangle, hence the 1: a Back button at x
        // 100 with width 75 has right() 174, and Next must start at 175.
        EXPECT_EQ(back->geometry().right() + 1, next->x());  // Back against Next
        EXPECT_LT(next->geometry().right(), cancel->x());
        EXPECT_LT(cancel->geometry().right(), help->x());
        EXPECT_LE(help->geometry().right(), top->width());
        EXPECT_EQ(next->size(), units.Size(50, 14));
        EXPECT_EQ(next->accessibleName(), QStringLiteral("Next"));
        EXPECT_EQ(help->accessibleName(), QStringLiteral("Help"));
        Click(cancel);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Help text is looked up under the base id plus the page's id, with the text at the base id itself
// as the fallback. Only page B has an entry here, so page A shows the contents.
TEST_F(QtSheetTest, HelpShowsTheTextOfThePageInView) {
    ui::RegisterString(ui::kHelpStringBase + kPageB, "What page B is for.");
    ui::RegisterString(ui::kHelpStringBase, "The contents.");
    TestPage a(kPageA), b(kPageB);
    TestSheet sheet({&a, &b});
    sheet.m_onHelp = [](ui::CPropertySheet* s) {
        // The call is the same for both pages and names neither, so the difference in text can
        // come only from the page in view.
        ui::WinHelp(s->GetSafeHwnd(), "", ui::HELP_FINDER, 0);
    };
    UserScript user;
    user.Then([&] { Click(Button(sheet, IDHELP)); });
    user.Then([&] {
        ASSERT_NE(Backend().Help(), nullptr);
        EXPECT_TRUE(Backend().Help()->isVisible());
        EXPECT_EQ(Backend().Help()->Text(),
                  QStringLiteral("The contents."));  // page A has no text of its own
        Click(Button(sheet, ID_WIZNEXT));
    });
    user.Then([&] { Click(Button(sheet, IDHELP)); });
    user.Then([&] {
        EXPECT_EQ(Backend().Help()->Text(), QStringLiteral("What page B is for."));
        EXPECT_TRUE(Backend().Help()->windowTitle().startsWith(QStringLiteral("Page B")));
        // The help window is reached through the shared backend rather than the sheet, so it is
        // hidden here instead of relying on the sheet's end to take it down.
        Backend().Help()->hide();
        Click(Button(sheet, IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

}  // namespace
}  // namespace vftest
