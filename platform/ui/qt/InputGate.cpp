#include "platform/ui/qt/InputGate.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace ui::qt {

namespace {
constexpr const char* kHwndProperty = "vfHwnd";

bool IsTopLevelRole(WindowRole role) {
    return role == WindowRole::Sheet || role == WindowRole::Dialog ||
           role == WindowRole::MessageBox;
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

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (m_replaying || !watched->isWidgetType() || !IsUserInput(event->type()))
        return QObject::eventFilter(watched, event);
    if (!AcceptsInput(watched)) return true;
    if (IsHeld()) {
        m_held.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void InputGate::Release() {
    if (IsHeld() || m_held.empty()) return;
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [target, event] : held) {
        if (!target) continue;
        // The rules hold at delivery, not when the input was made: a window
        // disabled meanwhile still takes nothing.
        if (!AcceptsInput(target)) continue;
        m_replaying = true;
        QCoreApplication::sendEvent(target, event.get());
        m_replaying = false;
    }
}

}  // namespace ui::qt
