// The input rules of the interface thread, applied to every event before a
// widget sees it:
//  - a window that the model has disabled (the wizard while a message box or
//    the About box is up) takes no input: its clicks and keys are dropped,
//    as the platform drops them;
//  - while the interface thread pauses (ui::Sleep), input is held and handed
//    over in order when the pause ends. Qt already holds the window
//    system's own input in that case (ExcludeUserInputEvents); this also
//    holds input that reaches the widgets by other roads (synthesised events,
//    accessibility tools), so no click can slip into the pause.
// Widgets are tied to their model window by Tag(); a widget that is not
// (the help window, file dialogs, menus) follows only the second rule.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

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
    // Hands the held input over, oldest first, when nothing holds it any more.
    void Release();
    size_t HeldCount() const { return m_held.size(); }

    static bool IsUserInput(QEvent::Type type);
    static void Tag(QWidget* widget, const Window& window);
    // The model window a widget renders (or sits in), or null.
    static Window* ModelWindowOf(const QObject* object);
    // False when the window, or a window above it up to its top-level
    // window, is disabled in the model.
    static bool AcceptsInput(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_holds = 0;
    bool m_replaying = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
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
