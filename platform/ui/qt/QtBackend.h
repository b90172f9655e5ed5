// The Qt Widgets front end of the window layer. It renders the model (every
// window and control is a widget built from the model and its template),
// turns the user's actions into model calls and posted messages on the
// interface thread, and blocks in Qt's event dispatcher when the layer waits.
//
// Principles of operation:
//  - The model is the truth. A widget never changes state on its own where
//    the model keeps that state (check marks, the sheet's buttons, closing a
//    window); it forwards the action and follows the model's change.
//  - Waiting is blocking: WaitForEvents sleeps in the dispatcher until an
//    event, Wake() or the time limit; Wake() may come from any thread and is
//    sticky (a wake just before the wait makes the wait return).
//  - Output appended to the read-only output box is drawn in batches (see
//    OutputView), so a flood of one-byte appends costs little.
//  - After Detach() (the QApplication is about to go) nothing is rendered;
//    waits fall back to a condition variable that Wake() still signals, so
//    threads that post during shutdown are safe.
//
// The work is split by job: ControlFactory makes each window's widget,
// SheetLayout lays the sheet out and moves the focus between its pages and
// buttons; this class waits, follows the model's changes, runs the file
// dialog and shows help.
#pragma once

#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/UiBackend.h"
#include "platform/ui/qt/ControlFactory.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/SheetLayout.h"

class QAbstractButton;
class QAbstractEventDispatcher;
class QPoint;
class QTimer;
class QWidget;

namespace ui {
class Control;
}

namespace ui::qt {

class HelpWindow;
class InputGate;
class OutputView;
class ScreenshotRecorder;
class TopLevelDialog;

class QtBackend final : public UiBackend {
public:
    QtBackend();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // Interface thread, with the QApplication made. Attach may follow a
    // Detach (tests make one application after another).
    void Attach();
    void Detach();
    bool IsAttached() const { return m_attached; }

    void ProcessEvents(bool includeInput) override;
    void WaitForEvents(int64_t realMs, bool includeInput) override;
    void Wake() override;
    void WindowCreated(Window& w) override;
    void WindowChanged(Window& w, Change what) override;
    void WindowDestroyed(Window& w) override;
    bool RunFileDialog(FileDialogRequest& request) override;
    void ShowHelp(int contextId, const std::string& title) override;

    // The widget that renders a window, or null.
    static QWidget* WidgetOf(const Window* w);
    // The sheet's button with this id, or a page's or dialog's control.
    static QWidget* ControlWidget(const Window* parent, int id);

    // Runs on the interface thread when it is about to block with input
    // allowed: a test's (or the screenshot driver's) user. Return true when
    // it did something; the wait then returns at once.
    std::function<bool()> onIdle;

    // Draws the output waiting in batches now.
    void FlushRendering();
    HelpWindow* Help() const;
    InputGate& Gate() { return *m_gate; }
    // The top-level widget the user is working in (the newest shown).
    QWidget* ActiveTopLevel() const;

private:
    friend class ControlFactory;

    // What WindowChanged does for each kind of change that takes more
    // than a line.
    void ApplyText(Window& w, QWidget* widget);
    void ApplyAppended(Window& w, QWidget* widget);
    void ApplyEnabled(Window& w, QWidget* widget);
    void ApplyChecked(const Control& c, QAbstractButton* button);
    void ApplyShown(Window& w, QWidget* widget);
    void ApplyIcon(Window& w, QWidget* widget);
    void ShowTopLevel(Window& w, bool show);
    const DialogUnits& UnitsOf(const Window* container);
    void SetWidget(Window& w, QWidget* widget);
    // What the user sees changed: the screenshot recorder's cue, in builds
    // with the developer tools (VF_DEV_TOOLS).
    void SceneChanged(QWidget* front = nullptr);

    bool m_attached = false;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_wakePending = false;
    QAbstractEventDispatcher* m_dispatcher = nullptr;  // guarded by m_wakeMutex

    std::unique_ptr<InputGate> m_gate;
    std::unique_ptr<QTimer> m_waitTimer;
    std::unique_ptr<ScreenshotRecorder> m_recorder;  // made only with VF_DEV_TOOLS
    std::vector<QPointer<QWidget>> m_topLevels;      // shown, oldest first
    std::vector<QPointer<QWidget>> m_allTopLevels;
    std::vector<QPointer<OutputView>> m_outputs;
    QPointer<HelpWindow> m_help;
    std::unordered_map<const Window*, DialogUnits> m_units;
    SheetLayout m_sheet;
    ControlFactory m_factory{*this};
};

}  // namespace ui::qt
