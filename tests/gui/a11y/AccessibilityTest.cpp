// Screen reader and keyboard checks on the real wizard: every control a user
// can see or reach has a name to be read out, and Tab walks a page in the
// order of its template (radio groups once, at their checked button), then
// the sheet's buttons, and back round; Shift+Tab the other way.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/HelpWindow.h"
#include "platform/ui/qt/InputGate.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace {

using ui::qt::QtBackend;

std::string Describe(const QWidget* w) {
    std::string d = w->metaObject()->className();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        d += " \"" + b->text().toStdString() + "\"";
    if (ui::Window* m = ui::qt::InputGate::ModelWindowOf(w); m && QtBackend::WidgetOf(m) == w)
        d += " (control " + std::to_string(m->Id()) + ")";
    return d;
}

void ExpectNamed(const QWidget* w, const std::string& where) {
    EXPECT_FALSE(w->accessibleName().trimmed().isEmpty())
        << where << ": " << Describe(w) << " has no accessible name";
}

// Every control of a window that is shown, the model's and the toolkit's own
// that take the focus by Tab, has a name; so has the window.
void ExpectAllNamed(QWidget* top, const ui::Window* model, const std::string& where) {
    ASSERT_NE(top, nullptr) << where;
    ExpectNamed(top, where);
    std::vector<const ui::Window*> pending{model};
    while (!pending.empty()) {
        const ui::Window* w = pending.back();
        pending.pop_back();
        if (!w) continue;
        for (ui::Window* child : w->Children()) {
            QWidget* cw = QtBackend::WidgetOf(child);
            if (!cw || !cw->isVisible()) continue;
            ExpectNamed(cw, where);
            pending.push_back(child);
        }
    }
    for (QWidget* w : top->findChildren<QWidget*>())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) ExpectNamed(w, where);
}

// The stops Tab should make on the page in view, from its template: each
// control with WS_TABSTOP in template order, a radio group once at its
// checked button (its first when none is); then the sheet's buttons that can
// be pressed.
std::vector<QWidget*> ExpectedTabStops(CWizardSheet& sheet) {
    std::vector<QWidget*> stops;
    auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    ui::CPropertyPage* page = sheet.GetActivePage();
    const ui::DialogTemplate* t = page ? ui::FindDialogTemplate(page->TemplateId()) : nullptr;
    if (t) {
        const auto& controls = t->controls;
        for (size_t i = 0; i < controls.size(); ++i) {
            const ui::ControlTemplate& c = controls[i];
            if (!(c.style & ui::WS_TABSTOP)) continue;
            QWidget* stop = QtBackend::ControlWidget(page->GetWindow(), c.id);
            if (c.kind == ui::ControlKind::kRadioButton) {
                for (size_t j = i; j < controls.size(); ++j) {
                    const ui::ControlTemplate& member = controls[j];
                    if (member.kind != ui::ControlKind::kRadioButton ||
                        (j > i && (member.style & ui::WS_GROUP)))
                        break;
                    auto* m =
                        dynamic_cast<ui::Control*>(ui::GetDlgItem(page->GetWindow(), member.id));
                    if (m && m->IsChecked())
                        stop = QtBackend::ControlWidget(page->GetWindow(), member.id);
                }
            }
            if (usable(stop)) stops.push_back(stop);
        }
    }
    for (int id : {ui::ID_WIZBACK, ui::ID_WIZNEXT, ui::ID_WIZFINISH, ui::IDCANCEL, ui::IDHELP}) {
        QWidget* b = QtBackend::ControlWidget(sheet.GetWindow(), id);
        if (usable(b)) stops.push_back(b);
    }
    return stops;
}

std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (const QWidget* w : widgets) names.push_back(w ? Describe(w) : "(nothing)");
    return names;
}

// Tab from the first stop goes round every stop once, back to the first;
// Shift+Tab goes the same way backwards.
void ExpectTabOrder(CWizardSheet& sheet, const std::string& where) {
    const std::vector<QWidget*> stops = ExpectedTabStops(sheet);
    ASSERT_FALSE(stops.empty()) << where;
    stops.front()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), stops.front())
        << where << ": cannot focus the first stop";

    std::vector<QWidget*> forward;
    for (size_t i = 0; i < stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(QApplication::focusWidget());
    }
    std::vector<QWidget*> expected(stops.begin() + 1, stops.end());
    expected.push_back(stops.front());
    EXPECT_EQ(Names(forward), Names(expected)) << where << ": Tab";

    std::vector<QWidget*> backward;
    for (size_t i = 0; i < stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        backward.push_back(QApplication::focusWidget());
    }
    // Backwards from the first stop: the last, then down to the first.
    expected.assign(stops.rbegin(), stops.rend());
    EXPECT_EQ(Names(backward), Names(expected)) << where << ": Shift+Tab";
}

class WizardAccessibility : public guiwizard::GuiWizardTest {
protected:
    void SetUp() override {
        GuiWizardTest::SetUp();
        StartDevice(DeviceOptions());
    }
    // The page in view: names, then the Tab walk.
    void CheckPage(const std::string& where) {
        ExpectAllNamed(QtBackend::WidgetOf(Sheet()->GetWindow()), Sheet()->GetWindow(), where);
        ExpectTabOrder(*Sheet(), where);
    }
    // A window over the sheet: a box or the About box.
    void CheckFront(const std::string& where) {
        QWidget* front = Front();
        ASSERT_NE(front, nullptr) << where;
        ExpectAllNamed(front, ui::qt::InputGate::ModelWindowOf(front), where);
    }
    bool FrontIs(ui::WindowRole role) const {
        ui::Window* m = Front() ? ui::qt::InputGate::ModelWindowOf(Front()) : nullptr;
        return m && m->Role() == role;
    }
    void PressEnterInFront() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
};

TEST_F(WizardAccessibility, EveryWindowNamesItsControlsAndTabFollowsTheTemplate) {
    const std::string file = WriteFile(
        "small.hex", velkor::sim::IntelHex::Encode(velkor::sim::SampleFirmware::Image(900)));

    Then(
        "the welcome page", [this] { return OnPage(kWelcome) && SheetInFront(); },
        [this] {
            CheckPage("welcome page");
            ui::PostMessage(Sheet()->GetWindow()->Handle(), ui::WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        });
    Then(
        "the About box", [this] { return FrontIs(ui::WindowRole::kDialog); },
        [this] {
            CheckFront("About box");
            PressEnterInFront();
        });
    Then(
        "the welcome page again", [this] { return OnPage(kWelcome) && SheetInFront(); },
        [this] { Press(ui::IDHELP); });
    Then(
        "the help window",
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<ui::qt::HelpWindow*>(w) && w->isVisible()) return true;
            return false;
        },
        [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!dynamic_cast<ui::qt::HelpWindow*>(w) || !w->isVisible()) continue;
                ExpectAllNamed(w, nullptr, "help window");
                w->close();
            }
        });
    Then(
        "the welcome page after help", [this] { return OnPage(kWelcome) && SheetInFront(); },
        [this] {
            // What a window manager does when the help window goes.
            QtBackend::WidgetOf(Sheet()->GetWindow())->activateWindow();
            Press(ui::ID_WIZNEXT);
        });
    Then(
        "the port page", [this] { return OnPage(kPort) && SheetInFront(); },
        [this] {
            CheckPage("port page");
            Press(ui::ID_WIZNEXT);
        });
    Then(
        "the file page", [this] { return OnPage(kFile) && SheetInFront(); },
        [this] {
            CheckPage("file page");
            Press(ui::ID_WIZNEXT);  // no file name yet: the box
        });
    Then(
        "the file page's box", [this] { return FrontIs(ui::WindowRole::kMessageBox); },
        [this] {
            CheckFront("message box");
            PressEnterInFront();
        });
    Then(
        "the file page after the box", [this] { return OnPage(kFile) && SheetInFront(); },
        [this, file] {
            TypeInto(res::IDC_FILENAME, file);
            Press(ui::ID_WIZNEXT);
        });
    Then(
        "the instructions page", [this] { return OnPage(kInstructions) && SheetInFront(); },
        [this] {
            CheckPage("instructions page");
            Press(ui::ID_WIZNEXT);
        });
    Then(
        "the flash page asking for the VELKOR",
        [this] {
            return OnPage(kFlash) && SheetInFront() &&
                   FlashStatus() == "Please turn on your VELKOR now";
        },
        [this] {
            CheckPage("flash page, switch-on");
            ASSERT_TRUE(m_device->PowerOn());
        });
    Then(
        "the flash page, flashed",
        [this] {
            return OnPage(kFlash) && SheetInFront() &&
                   FlashStatus() == "VELKOR bios successfully flashed" &&
                   ButtonUsable(ui::ID_WIZNEXT);
        },
        [this] {
            CheckPage("flash page, flashed");
            Press(ui::ID_WIZNEXT);
        });
    Then(
        "the finished page", [this] { return OnPage(kFinished) && SheetInFront(); },
        [this] {
            CheckPage("finished page");
            Press(ui::ID_WIZFINISH);
        });

    EXPECT_EQ(RunWizard(), ui::ID_WIZFINISH);
}

}  // namespace
