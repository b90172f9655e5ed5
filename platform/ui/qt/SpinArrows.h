// The up-down control: two arrow buttons beside its buddy edit box. It keeps
// no value of its own: each press (and, with arrow-key handling on, each Up
// or Down key in the buddy) is one step handed to the model, which clamps it
// to the range and writes the new position into the buddy.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <functional>

namespace ui::qt {

class SpinArrows : public QWidget {
public:
    explicit SpinArrows(QWidget* parent);

    // +1 for the up arrow, -1 for the down arrow.
    std::function<void(int)> onStep;

    // Up and Down in the buddy step the control.
    void HandleArrowKeysOf(QWidget* buddy);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    QWidget* m_buddy = nullptr;
};

}  // namespace ui::qt
