/*
 * Turns clicks on two stacked buttons, and plain Up or Down keys pressed in a watched buddy
 * widget, into onStep calls of +1 or -1.
 */
#include "platform/ui/qt/SpinArrows.h"

#include <QKeyEvent>

namespace ui::qt {

SpinArrows::SpinArrows(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    for (QToolButton* b : {m_up, m_down}) {
        // A button held down repeats its clicked signal, so one long press gives a run of steps.
        b->setAutoRepeat(true);
        b->setFocusPolicy(
            Qt::NoFocus);  // the buddy keeps the focus, as with the platform's control
        b->setAutoRaise(false);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("Up"));
    m_down->setAccessibleName(QStringLiteral("Down"));
    QObject::connect(m_up, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(+1);
    });
    QObject::connect(m_down, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(-1);
    });
}

void SpinArrows::HandleArrowKeysOf(QWidget* buddy) {
    // One buddy is watched at a time: the old one loses the filter before the pointer changes, and
    // null just ends the watching.
    if (m_buddy) m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) m_buddy->installEventFilter(this);
}

void SpinArrows::resizeEvent(QResizeEvent* /*event*/) {
    int h = height();
    m_up->setGeometry(0, 0, width(), h / 2);
    // The lower button takes the odd pixel: a height of 21 gives 10 above and 11 below, leaving no
    // gap.
    m_down->setGeometry(0, h / 2, width(), h - h / 2);
}

bool SpinArrows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad arrows carry KeypadModifier and count as plain; with Shift, Ctrl or Alt the key
        // goes on to the buddy.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up) {
                if (onStep) onStep(+1);
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                if (onStep) onStep(-1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui::qt
