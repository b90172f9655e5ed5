#include "platform/ui/qt/GroupFrame.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QStyle>

namespace ui::qt {

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupFrame::SetTitle(const QString& title) {
    m_title = title;
    update();
}

void GroupFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    QFontMetrics fm(font());
    const int half = fm.height() / 2;
    // An etched line, whatever the style: styles that draw group boxes as
    // panels assume the title sits above the frame, not on it.
    qDrawShadeRect(&p, rect().adjusted(0, half, 0, 0), palette(), true, 1, 0);
    if (m_title.isEmpty()) return;
    // The title interrupts the top line, a little in from the left edge.
    const int inset = fm.averageCharWidth();
    QString shown = m_title;
    shown.remove(QLatin1Char('&'));
    QRect text(inset, 0, fm.horizontalAdvance(shown) + fm.averageCharWidth(), fm.height());
    text = text.intersected(rect().adjusted(0, 0, -inset, 0));
    p.fillRect(text, palette().window());
    style()->drawItemText(&p, text, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                          m_title, QPalette::WindowText);
}

}  // namespace ui::qt
