/*
 * One shared event filter swallows a key press that carries text under Alt without Ctrl, and hands
 * every other event on to the watched object.
 */
#include "platform/ui/qt/MnemonicKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace ui::qt {

MnemonicKeyFilter* MnemonicKeyFilter::Instance() {
    static MnemonicKeyFilter* filter = new MnemonicKeyFilter(QCoreApplication::instance());
    return filter;
}

bool MnemonicKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        // Keys without text, such as Alt+Left, pass through.
        if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key->text().isEmpty())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui::qt
