/*
 * Turns Qt's window events into calls on hooks set from outside, or into a message for the model,
 * so no handler here closes or hides the window itself.
 */
#include "platform/ui/qt/TopLevelDialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>

#include "platform/ui/MessageQueue.h"

namespace ui::qt {

TopLevelDialog::TopLevelDialog(const Window& model, QWidget* parent)
    : QDialog(parent), m_hwnd(model.Handle()) {
    setSizeGripEnabled(false);
}

void TopLevelDialog::SetUnits(const DialogUnits& units) {
    m_units = units;
    setFont(units.Font());
}

void TopLevelDialog::MakePageArea() {
    // A second call keeps the first area; the dialog, as its parent, deletes it.
    if (!m_pageArea) m_pageArea = new QWidget(this);
}

void TopLevelDialog::reject() {
    // Esc. QDialog would hide the window; the model closes it instead.
    if (onEscape) onEscape();
}

void TopLevelDialog::closeEvent(QCloseEvent* event) {
    // An accepted close would hide the window before the model had seen WM_CLOSE.
    event->ignore();
    PostMessage(m_hwnd, WM_CLOSE, 0, 0);
}

void TopLevelDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (onResize) onResize();
}

void TopLevelDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (!onContextMenu) {
        QDialog::contextMenuEvent(event);
        return;
    }
    onContextMenu(event->globalPos());
    event->accept();
}

}  // namespace ui::qt
