// A group box as the platform draws one: an etched frame with its title set
// into the top line, the frame's top at the middle of the title. It frames
// its neighbours and is not their parent, so it stays out of their way: it
// takes no clicks and no focus.
#pragma once

#include <QWidget>

namespace ui::qt {

class GroupFrame : public QWidget {
public:
    GroupFrame(const QString& title, QWidget* parent);
    void SetTitle(const QString& title);
    QString Title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

}  // namespace ui::qt
