// Modal windows and waits: what the user can and cannot do while a message
// box, the file dialog or a pause is up, and that other threads' sent
// messages still get through.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread/Clock.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/InputGate.h"
#include "platform/ui/qt/TopLevelDialog.h"
#include "tests/gui/qt/QtFixture.h"
#include "tests/support/wait/WaitUntil.h"

namespace vftest {
namespace {

using namespace std::chrono_literals;

class QtModalTest : public QtTest {};

// For the sheet's own buttons, such as Next and Cancel. A button on a page is looked up with
// Widget and PageWindow instead.
QPushButton* Button(TestSheet& sheet, int id) { return Widget<QPushButton>(sheet.GetWindow(), id); }

// The message box in front, if one is up.
ui::Window* OpenBox() {
    // Null when nothing is in front or the front window is of another role, so the same call
    // serves as the condition to wait on and as the check that the box has gone.
    QWidget* front = Backend().ActiveTopLevel();
    ui::Window* w = front ? ui::qt::InputGate::ModelWindowOf(front) : nullptr;
    return w && w->Role() == ui::WindowRole::kMessageBox ? w : nullptr;
}

// The steps are queued first and run once DoModal at the end has its loop going. The first click
// opens the box from the page's command handler, so the steps up to the OK click run while that
// handler is still inside AfxMessageBox.
TEST_F(QtModalTest, MessageBoxBlocksTheSheetAndOkClosesIt) {
    TestPage a(kPageA), b(kPageB);
    int boxResult = 0;
    // The result is assigned only when AfxMessageBox returns, so it stays 0 for as long as the box
    // is up.
    a.onCommand = [&](int id, int code) {
        if (id == kIdButton && code == ui::BN_CLICKED)
            boxResult = ui::AfxMessageBox("Something failed\r\nTry again.");
    };
    TestSheet sheet({&a, &b});
    UserScript user;
    user.Then([&] { Click(Widget<QPushButton>(PageWindow(sheet, 0), kIdButton)); });
    user.WaitUntil([] { return OpenBox() != nullptr; }, "the box is up");
    user.Then([&] {
        ui::Window* box = OpenBox();
        QWidget* w = WidgetOf(box);
        EXPECT_EQ(w->windowTitle(), QString::fromStdString(ui::AfxGetAppTitle()));
        auto* text = w->findChild<QLabel*>(QStringLiteral("vfBoxText"));
        ASSERT_NE(text, nullptr);
        // The CR LF in the message comes out as a single line break in the label.
        EXPECT_EQ(text->text(), QStringLiteral("Something failed\nTry again."));
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(w->isModal());
        // The sheet is behind a modal box: clicks and keys do nothing.
        EXPECT_FALSE(sheet.GetWindow()->IsEnabled());
        // Each of the three inputs would leave its own trace if it got through: Next would move
        // the active index to 1, Escape would end the sheet, and the page's button would add a
        // second command.
        Click(Button(sheet, ui::ID_WIZNEXT));
        QTest::keyClick(WidgetOf(sheet.GetWindow()), Qt::Key_Escape);
        Click(Widget<QPushButton>(PageWindow(sheet, 0), kIdButton));
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // A failed ASSERT leaves just this lambda, not the test; here it keeps the next line from
        // looking for a button in a null box.
        ASSERT_NE(OpenBox(), nullptr);
        Click(Widget<QPushButton>(OpenBox(), ui::IDOK));
    });
    user.Then([&] {
        EXPECT_EQ(OpenBox(), nullptr);
        EXPECT_EQ(boxResult, ui::IDOK);
        EXPECT_TRUE(sheet.GetWindow()->IsEnabled());
        // What was done while the box was up was dropped, not kept for later.
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The one command is the click that opened the box; the click made behind it would have
        // made two.
        EXPECT_EQ(a.commands.size(), 1u);
        Click(Button(sheet, ui::ID_WIZNEXT));
    });
    user.Then([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

// No sheet is needed: AfxMessageBox runs a loop of its own, and the script, queued before the
// call, does its steps in there. Pass 0 presses Escape and pass 1 closes the window; both must
// come back as IDOK although no button was clicked.
TEST_F(QtModalTest, EscapeAndTheTitleBarCloseAMessageBoxWithOk) {
    for (int way = 0; way < 2; ++way) {
        UserScript user;
        user.WaitUntil([] { return OpenBox() != nullptr; }, "the box is up");
        user.Then([way] {
            QWidget* w = WidgetOf(OpenBox());
            if (way == 0)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        EXPECT_EQ(ui::AfxMessageBox("Closing"), ui::IDOK);
    }
}

// The worker blocks in SendMessage until the interface thread answers, and that thread is at the
// time inside the message box called from a command handler. The value 21 goes out as wParam and
// must come back doubled, as 42, with the box still open.
TEST_F(QtModalTest, SendMessageFromAnotherThreadIsHandledWhileAMessageBoxIsUp) {
    TestPage a(kPageA);
    std::atomic<int> handled{0};
    a.onMessage = [&](ui::UINT message, ui::WPARAM wParam, ui::LPARAM) -> ui::LRESULT {
        if (message != ui::WM_USER + 30) return 0;
        EXPECT_TRUE(ui::IsInterfaceThread());
        ++handled;
        return static_cast<ui::LRESULT>(wParam) * 2;
    };
    a.onCommand = [](int id, int) {
        if (id == kIdButton) ui::AfxMessageBox("Waiting for the worker");
    };
    TestSheet sheet({&a});
    std::thread worker;
    std::atomic<ui::LRESULT> answer{0};
    UserScript user;
    user.Then([&] { Click(Widget<QPushButton>(PageWindow(sheet, 0), kIdButton)); });
    user.WaitUntil([] { return OpenBox() != nullptr; }, "the box is up");
    user.Then([&] {
        // The handle is looked up here, on the interface thread, and given to the worker by value,
        // so the worker never touches the sheet or its pages.
        ui::HWND page = PageWindow(sheet, 0)->Handle();
        worker = std::thread(
            [page, &answer] { answer = ui::SendMessage(page, ui::WM_USER + 30, 21, 0); });
    });
    // Joining has to wait for this: a join made on the interface thread before the message was
    // handled would block the very thread that must answer it.
    user.WaitUntil([&] { return handled.load() == 1; }, "the sent message is handled");
    user.Then([&] {
        worker.join();
        EXPECT_EQ(answer.load(), 42);
        EXPECT_NE(OpenBox(), nullptr);  // still up: the box did not have to close first
        Click(Widget<QPushButton>(OpenBox(), ui::IDOK));
    });
    user.Then([&] { Click(Button(sheet, ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
    // Covers a script that ended before its join step: destroying a std::thread that is still
    // joinable terminates the program.
    if (worker.joinable()) worker.join();
}

// A window that answers a message and counts.
class Echo final : public ui::Window {
public:
    Echo() : Window(ui::WindowRole::kControl, nullptr, 0) {}
    // The answer is 99 for every message, but only WM_USER is counted, so other traffic to the
    // window cannot pass for the one the tests send.
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM, ui::LPARAM) override {
        if (message == ui::WM_USER) ++calls;
        return 99;
    }
    std::atomic<int> calls{0};
};

TEST_F(QtModalTest, SendMessageWakesTheInterfaceThreadInWaitMessageUntil) {
    Echo echo;
    std::atomic<ui::LRESULT> answer{0};
    // The front end's idle hook runs as the wait is about to block: the
    // message is sent once the wait below has got that far.
    std::atomic<bool> blocking{false};
    Backend().onIdle = [&] {
        // Runs on the interface thread and releases the worker below, which polls this flag. The
        // flag is a local captured by reference, so the hook is taken out again before the test
        // ends.
        blocking = true;
        return false;
    };
    std::thread worker([&] {
        // Gives up without sending if the wait never comes to block, so the failure shows in the
        // check on the flag below.
        if (!WaitUntil([&] { return blocking.load(); }, 10s)) return;
        answer = ui::SendMessage(echo.Handle(), ui::WM_USER, 0, 0);
    });
    auto start = std::chrono::steady_clock::now();
    int waits = 0;
    // A wait may return for some other event, so it is entered again until the message has been
    // counted or 10 s have gone by.
    while (echo.calls == 0 && std::chrono::steady_clock::now() - start < 10s) {
        // The deadline lies well past the 10 s limit on purpose: a wait that missed the wake and
        // ran its full 30 s would fail the time check below.
        ui::WaitMessageUntil(platform::GetClock().NowMs() + 30'000);
        ++waits;
        ui::DeliverSentMessages();
    }
    worker.join();
    Backend().onIdle = nullptr;
    EXPECT_TRUE(blocking) << "the wait never got as far as blocking";
    EXPECT_EQ(answer.load(), 99);
    EXPECT_EQ(echo.calls, 1);
    // Woken by the message, long before the 30 s deadline, without spinning.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_LT(waits, 20);
}

TEST_F(QtModalTest, WaitMessageUntilBlocksWhenNothingArrives) {
    // Fixed once, outside the loop, so a wait that returns early is followed by one for the
    // remaining time only. A few early returns are allowed for; 20 are not.
    const int64_t deadline = platform::GetClock().NowMs() + 1000;
    int returns = 0;
    while (platform::GetClock().NowMs() < deadline) {
        ui::WaitMessageUntil(deadline);
        ++returns;
    }
    // A spinning wait comes back hundreds of thousands of times in a second.
    EXPECT_LT(returns, 20);
}

// A wake that comes while nobody waits must be remembered, not lost. The wait is given twice the
// time the check allows, so running out its time counts as a failure.
TEST_F(QtModalTest, AWakeBeforeTheWaitMakesTheWaitReturn) {
    Backend().Wake();
    auto start = std::chrono::steady_clock::now();
    Backend().WaitForEvents(20'000, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(QtModalTest, SleepKeepsPaintingButHoldsClicksUntilItEnds) {
    TestPage a(kPageA), b(kPageB);
    TestSheet sheet({&a, &b});
    int indexAfterSleep = -1;
    int paintsDuringSleep = 0;
    size_t heldDuringSleep = 0;

    class PaintCounter : public QObject {
    public:
        int paints = 0;
        // Returning false lets the event go on to the page; true would swallow the paint being
        // counted.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;

    UserScript user;
    user.Then([&] {
        QWidget* page = WidgetOf(PageWindow(sheet, 0));
        page->installEventFilter(&counter);
        QPushButton* next = Button(sheet, ui::ID_WIZNEXT);
        // Both timers fall due inside the 400 ms pause, so they also show that timers run there.
        // The first clicks Next and asks for a repaint; the second asks for another at 150 ms,
        // when the click is already held.
        QTimer::singleShot(50, next, [next, page] {
            QTest::mouseClick(next, Qt::LeftButton);
            page->update();
        });
        QTimer::singleShot(150, page, [page] { page->update(); });
        // Reset right before the pause, so that paints from showing the page do not count.
        counter.paints = 0;
        ui::Sleep(400);
        // The results are taken in the same step, straight after the pause: the next dispatch lets
        // the held click through, which would empty the gate and turn the page.
        paintsDuringSleep = counter.paints;
        heldDuringSleep = Backend().Gate().HeldCount();
        indexAfterSleep = sheet.GetActiveIndex();
        page->removeEventFilter(&counter);
    });
    user.Then([&] {
        EXPECT_EQ(indexAfterSleep, 0) << "the click took effect inside the pause";
        EXPECT_EQ(heldDuringSleep, 2u) << "press and release held";
        EXPECT_GT(paintsDuringSleep, 0) << "the window stopped painting";
        EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the held click was lost";
        Click(Button(sheet, ui::IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

// The window system's input reaches a window first and Qt routes it on: a
// click gives the focus, a key goes to the focused control. In a pause the
// whole of it waits at the window, so nothing changes, the focus included,
// until the next dispatch after the pause; there it acts as it would have.
TEST_F(QtModalTest, SleepHoldsTheWindowSystemsInputBeforeQtRoutesIt) {
    TestPage a(kPageA);
    TestSheet sheet({&a});
    QWidget* focusDuringSleep = nullptr;
    size_t heldDuringSleep = 0;
    // Starts at a value the check for 0 rejects, so a first step that broke off early cannot pass
    // as a click that was held.
    size_t commandsDuringSleep = 99;
    QWidget* pageButton = nullptr;

    UserScript user;
    user.Then([&] {
        pageButton = Widget<QPushButton>(PageWindow(sheet, 0), 9001);
        ASSERT_NE(pageButton, nullptr);
        QWidget* top = WidgetOf(sheet.GetWindow());
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        // The focus starts on another button than the one to be clicked; otherwise a click that
        // got through could not be told by the focus.
        Button(sheet, ui::IDCANCEL)->setFocus();
        // The click goes to the QWindow, which takes positions in its own coordinates, so the
        // button's centre is mapped up to the top-level widget.
        const QPoint at = pageButton->mapTo(top, pageButton->rect().center());
        QTimer::singleShot(50, top, [window, at] {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        });
        ui::Sleep(400);
        focusDuringSleep = QApplication::focusWidget();
        heldDuringSleep = Backend().Gate().HeldCount();
        commandsDuringSleep = a.commands.size();
    });
    user.Then([&] {
        EXPECT_EQ(focusDuringSleep, Button(sheet, ui::IDCANCEL)) << "the click moved the focus";
        EXPECT_GE(heldDuringSleep, 2u) << "press and release held at the window";
        EXPECT_EQ(commandsDuringSleep, 0u) << "the click took effect inside the pause";
        ASSERT_EQ(a.commands.size(), 1u) << "the held click was lost";
        EXPECT_EQ(a.commands[0].first, 9001);
        EXPECT_EQ(QApplication::focusWidget(), pageButton) << "the click gives the focus after";
        // Keys take the same road: Esc made in a pause is Cancel after it.
        QWindow* window = WidgetOf(sheet.GetWindow())->windowHandle();
        QTimer::singleShot(20, window, [window] { QTest::keyClick(window, Qt::Key_Escape); });
        ui::Sleep(200);
        // Two again, not four: the press and release of the earlier click have left the gate, and
        // these are the key's own.
        EXPECT_EQ(Backend().Gate().HeldCount(), 2u) << "Esc went through inside the pause";
    });
    // No step clicks Cancel, so the sheet ends with IDCANCEL through the held Escape alone.
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

// The file dialog, found among the top-level widgets.
QFileDialog* OpenFileDialog() {
    // Hidden dialogs are passed over, so null means that none is on screen, even if an object
    // still exists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

TEST_F(QtModalTest, FileDialogOffersTheFiltersAndKeepsMessagesFlowing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope closes the file before a dialog looks at the directory.
        QFile f(dir.filePath(QStringLiteral("FIRMWARE.HEX")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* pick;      // typed into the dialog; null: cancel it
        std::string expected;  // the path handed back
    };
    // The first name exists and has an extension, which must come back in its own upper case, not
    // as a second ".hex". The second names no existing file and gets the default extension. The
    // third cancels and must leave the path empty.
    const Case cases[] = {
        {"FIRMWARE.HEX", (dir.path() + QStringLiteral("/FIRMWARE.HEX")).toStdString()},
        {"newname",
         (dir.path() + QStringLiteral("/newname.hex")).toStdString()},  // the default extension
        {nullptr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pick ? k.pick : "cancel");
        Echo echo;
        std::thread worker;
        std::atomic<ui::LRESULT> answer{0};
        UserScript user;
        user.WaitUntil([] { return OpenFileDialog() != nullptr; }, "the dialog is up");
        user.Then([&] {
            QFileDialog* d = OpenFileDialog();
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            QStringList shown;
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
            // The filter string passed to CFileDialog below alternates descriptions and patterns
            // between bars and ends with two; three pairs give three entries, which show the
            // descriptions alone.
            EXPECT_EQ(shown, (QStringList{QStringLiteral("VELKOR Flash Bios Files (*.hex)"),
                                          QStringLiteral("VELKOR Debug Files(*.dbg)"),
                                          QStringLiteral("All Files (*.*)")}));
            EXPECT_EQ(d->defaultSuffix(), QStringLiteral("hex"));
            worker =
                std::thread([&] { answer = ui::SendMessage(echo.Handle(), ui::WM_USER, 0, 0); });
        });
        // The dialog is accepted or rejected only in the step after this, so the message must have
        // been handled while it was still open.
        user.WaitUntil([&] { return echo.calls.load() == 1; },
                       "a sent message arrives while the dialog is up");
        user.Then([&] {
            QFileDialog* d = OpenFileDialog();
            // The names typed are relative, so this is what makes the expected paths start with
            // the temporary directory.
            d->setDirectory(dir.path());
            if (k.pick) {
                // Typed by the user into the name box, as they would.
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromLatin1(k.pick));
                // QFileDialog makes accept() protected, while QDialog has it public; the call is
                // virtual, so the file dialog's own version still runs.
                static_cast<QDialog*>(d)->accept();
            } else {
                d->reject();
            }
        });
        ui::CFileDialog dialog(ui::TRUE, "hex", nullptr, 0x80006,
                               "VELKOR Flash Bios Files (*.hex)|*.hex|VELKOR Debug "
                               "Files(*.dbg)|*.dbg|All Files (*.*)|*.*||");
        intptr_t result = dialog.DoModal();
        // Joined before the answer is read, and before the echo window and the answer, which the
        // thread uses by reference, go out of scope at the end of this pass.
        worker.join();
        EXPECT_EQ(answer.load(), 99);
        EXPECT_EQ(result, k.pick ? ui::IDOK : ui::IDCANCEL);
        EXPECT_EQ(dialog.GetPathName(), k.expected);
    }
}

}  // namespace
}  // namespace vftest
