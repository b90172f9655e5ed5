// The input rules of the interface thread, applied to every event before a
// widget sees it:
//  - a window that the model has disabled (the wizard while a message box or
//    the About box is up) takes no input: its clicks and keys are dropped,
//    as the platform drops them;
//  - while the interface thread pauses (ui::Sleep), input is held and handed
//    over in order at the next dispatch after the pause.
// The gate holds the window system's input itself, at the window it was
// sent to, before Qt routes it to a widget (so nothing moves the focus or
// closes a popup inside the pause), and input that reaches the widgets by
// other roads (synthesised events, accessibility tools) at the widget.
// Qt's own ExcludeUserInputEvents is no help here: the X11 plugin under the
// GLib dispatcher parks the input it defers in a queue of its own that its
// event source does not count as pending, so a click made in a pause waits
// for the next X event to come along, which during a flash can be the end
// of the upload.
// Widgets are tied to their model window by Tag(); a widget that is not
// (the help window, file dialogs, menus) follows only the second rule.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <utility>

#include "platform/ui/Window.h"

namespace ui::qt {

class InputGate : public QObject {
public:
    InputGate() = default;
    ~InputGate() override;

    // Nested holds are counted; the last Unhold does not replay by itself,
    // Release() does (from a point where input may be handled).
    void Hold() { ++m_holds; }
    void Unhold() { --m_holds; }
    bool IsHeld() const { return m_holds > 0; }
    // Hands the held input over, oldest first, while nothing holds it. An
    // input handed over that starts a pause of its own leaves the rest
    // waiting for the end of that one.
    void Release();
    size_t HeldCount() const { return m_held.size(); }

    // What a disabled window does not take.
    static bool IsUserInput(QEvent::Type type);
    // What a pause holds: the user input, and the pointer's moves with it
    // (a move with a button down drags; kept in order with the presses).
    static bool IsHeldInPause(QEvent::Type type);
    static void Tag(QWidget* widget, const Window& window);
    // The model window a widget renders (or sits in), or null.
    static Window* ModelWindowOf(const QObject* object);
    // False when the window, or a window above it up to its top-level
    // window, is disabled in the model.
    static bool AcceptsInput(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Keep(QObject* target, const QEvent* event);

    int m_holds = 0;
    const QEvent* m_handingOver = nullptr;  // the held event being delivered now
    std::deque<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};

// Holds input for the life of the object.
class InputHold {
public:
    InputHold(InputGate& gate, bool hold) : m_gate(hold ? &gate : nullptr) {
        if (m_gate) m_gate->Hold();
    }
    ~InputHold() {
        if (m_gate) m_gate->Unhold();
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

private:
    InputGate* m_gate;
};

}  // namespace ui::qt
