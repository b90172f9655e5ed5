// A radio button whose check mark belongs to the model. A click does not
// toggle it here; it is handed on, the model checks this button and unchecks
// the rest of its group, and the widgets follow. Arrow keys move through the
// group and choose, as with the platform's automatic radio buttons.
#pragma once

#include <QRadioButton>

namespace ui::qt {

class ModelRadioButton : public QRadioButton {
public:
    ModelRadioButton(const QString& text, int group, QWidget* parent);
    int Group() const { return m_group; }

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_group;
};

}  // namespace ui::qt
