/*
 * Takes over the arrow keys so that a step focuses the next usable button of the group and clicks
 * it, leaving the check mark to whoever handles the click.
 */
#include "platform/ui/qt/ModelRadioButton.h"

#include <QKeyEvent>
#include <vector>

namespace ui::qt {

ModelRadioButton::ModelRadioButton(const QString& text, int group, QWidget* parent)
    : QRadioButton(text, parent), m_group(group) {
    // Qt's own exclusion would uncheck siblings behind the model's back.
    setAutoExclusive(false);
}

void ModelRadioButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = +1;
            break;
        default:
            QRadioButton::keyPressEvent(event);
            return;
    }
    std::vector<ModelRadioButton*> group;
    for (QObject* o : parentWidget()->children()) {
        auto* b = dynamic_cast<ModelRadioButton*>(o);
        if (b && b->m_group == m_group && b->isVisible() && b->isEnabled()) group.push_back(b);
    }
    size_t n = group.size();
    for (size_t i = 0; i < n; ++i) {
        if (group[i] != this) continue;
        // Adding n first keeps the unsigned index from dropping below zero: with n = 3 and i = 0,
        // Up gives (0 + 3 - 1) % 3 = 2.
        ModelRadioButton* next = group[step < 0 ? (i + n - 1) % n : (i + 1) % n];
        if (next != this) {
            next->setFocus(Qt::TabFocusReason);
            next->click();
        }
        break;
    }
    event->accept();
}

}  // namespace ui::qt
