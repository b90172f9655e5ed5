#include "platform/ui/qt/InputGate.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace ui::qt {

namespace {
constexpr const char* kHwndProperty = "vfHwnd";

bool IsTopLevelRole(WindowRole role) {
    return role == WindowRole::kSheet || role == WindowRole::kDialog ||
           role == WindowRole::kMessageBox;
}
}  // namespace

InputGate::~InputGate() = default;

bool InputGate::IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

void InputGate::Tag(QWidget* widget, const Window& window) {
    widget->setProperty(kHwndProperty,
                        QVariant::fromValue(reinterpret_cast<quintptr>(window.Handle())));
}

Window* InputGate::ModelWindowOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        QVariant v = o->property(kHwndProperty);
        if (v.isValid()) return FromHandle(reinterpret_cast<HWND>(v.value<quintptr>()));
        // Stop at the window's edge: a dialog parented to the sheet for
        // placement is not part of the sheet.
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return nullptr;
    }
    return nullptr;
}

bool InputGate::AcceptsInput(const QObject* object) {
    for (Window* w = ModelWindowOf(object); w; w = w->Parent()) {
        if (!w->IsEnabled()) return false;
        if (IsTopLevelRole(w->Role())) break;
    }
    return true;
}

bool InputGate::IsHeldInPause(QEvent::Type type) {
    return IsUserInput(type) || type == QEvent::MouseMove;
}

void InputGate::Keep(QObject* target, const QEvent* event) {
    // A run of moves to one target: only where the pointer ended up matters.
    if (event->type() == QEvent::MouseMove && !m_held.empty() && m_held.back().first == target &&
        m_held.back().second->type() == QEvent::MouseMove) {
        m_held.back().second.reset(event->clone());
        return;
    }
    m_held.emplace_back(target, std::unique_ptr<QEvent>(event->clone()));
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (event == m_handingOver || !IsHeldInPause(event->type()))
        return QObject::eventFilter(watched, event);
    if (watched->isWindowType()) {
        // The window system's input, on its way to the widgets: held whole
        // in a pause; otherwise the widget it reaches applies the rules.
        if (!IsHeld()) return QObject::eventFilter(watched, event);
        Keep(watched, event);
        return true;
    }
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, event);
    if (IsUserInput(event->type()) && !AcceptsInput(watched)) return true;
    if (IsHeld()) {
        Keep(watched, event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void InputGate::Release() {
    while (!IsHeld() && !m_held.empty()) {
        auto [target, event] = std::move(m_held.front());
        m_held.pop_front();
        if (!target) continue;
        // The rules hold at delivery, not when the input was made: a window
        // disabled meanwhile still takes nothing. Input held at a window is
        // checked at the widget Qt routes it to.
        if (target->isWidgetType() && IsUserInput(event->type()) && !AcceptsInput(target)) continue;
        const QEvent* outer = m_handingOver;
        m_handingOver = event.get();
        // notify(), not sendEvent(): the event stays spontaneous, so Qt
        // treats it as the window system's (a click gives the focus).
        QCoreApplication::instance()->notify(target, event.get());
        m_handingOver = outer;
    }
}

}  // namespace ui::qt
