// The read-only output box: device bytes shown as plain text, complete and in
// order however they arrive, and a view that follows the newest output.
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <random>

#include "platform/ui/Control.h"
#include "platform/ui/DeviceText.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/OutputView.h"
#include "tests/gui/qt/QtFixture.h"
#include "tests/support/ui/DeviceTextCases.h"

namespace vftest {
namespace {

using ui::qt::OutputView;

class QtOutputTest : public QtTest {};

// Appends as the flash page does: one EM_REPLACESEL per byte, the message
// pump running between blocks.
void AppendLikeTheFlashPage(ui::HWND edit, const std::string& bytes, size_t block) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        char one[2] = {bytes[i], '\0'};
        ui::SendMessage(edit, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
        ui::SendMessage(edit, ui::EM_SCROLLCARET, 0, 0);
        ui::SendMessage(edit, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(one));
        if ((i + 1) % block == 0) {
            ui::MSG msg;
            ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);
        }
    }
}

// The whole mebibyte, except under ThreadSanitizer: this test runs on one
// thread, and the instrumentation of every call on the way would make it
// take ten times as long for nothing; a quarter still spans hundreds of batches.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kFloodBytes = 1u << 18;
#else
constexpr size_t kFloodBytes = 1u << 20;
#endif

TEST_F(QtOutputTest, OneMebibyteAppendedByteByByteArrivesComplete) {
    TestPage c(kPageC);
    TestSheet sheet({&c});
    // Every byte value but NUL (which EM_REPLACESEL cannot carry), in lines
    // of varying length, as a chatty device would send them.
    std::string bytes;
    std::mt19937 rng(12345);
    bytes.reserve(kFloodBytes);
    while (bytes.size() < kFloodBytes) {
        int line = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < line && bytes.size() < kFloodBytes; ++i)
            bytes += static_cast<char>(1 + rng() % 255);
        if (bytes.size() + 2 <= kFloodBytes) bytes += "\r\n";
    }
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        auto* view = Widget<OutputView>(page, 1003);
        ASSERT_NE(view, nullptr);
        AppendLikeTheFlashPage(ui::GetDlgItem(page, 1003)->Handle(), bytes, 1024);
        Backend().FlushRendering();
        // The model and the view each keep a tail, whole and in order, and
        // count what scrolled out before it.
        const ui::Control* model = ui::GetDlgItem(page, 1003);
        EXPECT_EQ(model->ScrolledOut() + model->Text().size(), bytes.size());
        EXPECT_GE(model->Text().size(), ui::Control::kOutputTailBytes);
        EXPECT_TRUE(bytes.ends_with(model->Text())) << "the box's tail is not the last bytes";
        const std::string decoded = ui::DeviceText::Of(bytes);
        QString expected =
            QString::fromLatin1(decoded.data(), static_cast<qsizetype>(decoded.size()));
        expected.replace(QChar::Nbsp, QLatin1Char(' '));  // toPlainText's own rule
        QString shown = view->toPlainText();
        EXPECT_EQ(view->document()->blockCount(), OutputView::kMaxBlocks);
        EXPECT_TRUE(expected.endsWith(shown)) << "the output box lost, changed or reordered bytes";
        const qsizetype gone = view->ScrolledOutLines();
        EXPECT_EQ(gone + OutputView::kMaxBlocks, expected.count(QLatin1Char('\n')) + 1);
        auto* note = view->findChild<QLabel*>(QStringLiteral("vfScrolledOutNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(
            note->text().startsWith(QString::number(gone) + QStringLiteral(" earlier lines")))
            << note->text().toStdString();
        EXPECT_FALSE(view->HasPending());
    });
    user.Then([&] { Click(Widget<QWidget>(sheet.GetWindow(), ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtOutputTest, AnEndlessLineIsShownCompleteInBlocksOfBoundedLength) {
    TestPage c(kPageC);
    TestSheet sheet({&c});
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('A' + i % 26);
    bytes += "\r\nend";
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        auto* view = Widget<OutputView>(page, 1003);
        // Drawn often, as a slow device's output is: each batch must not
        // lay the whole line out again.
        for (size_t at = 0; at < bytes.size(); at += 100) {
            AppendLikeTheFlashPage(ui::GetDlgItem(page, 1003)->Handle(), bytes.substr(at, 100),
                                   100);
            Backend().FlushRendering();
        }
        QString shown = view->toPlainText();
        QStringList blocks = shown.split(QLatin1Char('\n'));
        for (const QString& b : blocks) EXPECT_LE(b.size(), OutputView::kMaxBlockChars);
        EXPECT_EQ(blocks.last(), QStringLiteral("end"));
        blocks.removeLast();
        EXPECT_EQ(blocks.join(QString()), QString::fromLatin1(bytes.substr(0, 20000)));
        EXPECT_EQ(ui::GetDlgItem(page, 1003)->Text(), bytes)
            << "the model keeps the bytes as received";
    });
    user.Then([&] { Click(Widget<QWidget>(sheet.GetWindow(), ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtOutputTest, ShowsTheControlBytesAsEveryFrontEndDoes) {
    TestPage c(kPageC);
    TestSheet sheet({&c});
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        auto* view = Widget<OutputView>(page, 1003);
        AppendLikeTheFlashPage(ui::GetDlgItem(page, 1003)->Handle(),
                               vftest::SharedDeviceTextBytes(), 7);
        Backend().FlushRendering();
        EXPECT_EQ(view->toPlainText().toStdString(), vftest::SharedDeviceTextShown());
    });
    user.Then([&] { Click(Widget<QWidget>(sheet.GetWindow(), ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtOutputTest, ControlCharactersLookDifferentFromTextThatLooksTheSame) {
    TestPage c(kPageC);
    TestSheet sheet({&c});
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        auto* view = Widget<OutputView>(page, 1003);
        AppendLikeTheFlashPage(ui::GetDlgItem(page, 1003)->Handle(), "^G\x07", 1);
        Backend().FlushRendering();
        ASSERT_EQ(view->toPlainText(), QStringLiteral("^G^G"));
        auto formatAt = [view](int pos) {
            QTextCursor cur(view->document());
            cur.setPosition(pos + 1);  // the format of the character before the cursor
            return cur.charFormat();
        };
        EXPECT_NE(formatAt(0).background(), view->ControlFormat().background());
        EXPECT_EQ(formatAt(2).background(), view->ControlFormat().background());
        EXPECT_EQ(formatAt(3).background(), view->ControlFormat().background());
    });
    user.Then([&] { Click(Widget<QWidget>(sheet.GetWindow(), ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(QtOutputTest, FollowsTheNewestOutputUnlessTheUserScrolledUp) {
    TestPage c(kPageC);
    TestSheet sheet({&c});
    auto lines = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\r\n";
        return s;
    };
    UserScript user;
    user.Then([&] {
        ui::Window* page = PageWindow(sheet, 0);
        ui::HWND edit = ui::GetDlgItem(page, 1003)->Handle();
        auto* view = Widget<OutputView>(page, 1003);
        QScrollBar* bar = view->verticalScrollBar();
        AppendLikeTheFlashPage(edit, lines(200), 64);
        Backend().FlushRendering();
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "does not follow new output";
        // The user scrolls up to read: new output leaves the view alone.
        bar->setValue(3);
        AppendLikeTheFlashPage(edit, lines(50), 64);
        Backend().FlushRendering();
        EXPECT_EQ(bar->value(), 3);
        // Back at the bottom, the view follows again.
        bar->setValue(bar->maximum());
        AppendLikeTheFlashPage(edit, lines(50), 64);
        Backend().FlushRendering();
        EXPECT_EQ(bar->value(), bar->maximum());
        // A text set as a whole replaces what was shown.
        ui::SendMessage(edit, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>("fresh\r\nstart"));
        EXPECT_EQ(view->toPlainText(), QStringLiteral("fresh\nstart"));
        EXPECT_TRUE(view->isReadOnly());
        QFontMetrics fm(view->font());
        EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("iiii")),
                  fm.horizontalAdvance(QStringLiteral("MMMM")))
            << "not a monospace font";
    });
    user.Then([&] { Click(Widget<QWidget>(sheet.GetWindow(), ui::IDCANCEL)); });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

}  // namespace
}  // namespace vftest
