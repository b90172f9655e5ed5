#include "platform/ui/qt/StateBanner.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ui::qt {

StateBanner::StateBanner(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Clicks pass through to whatever lies beneath the banner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StateBanner::SetState(ControlState state) {
    // An unchanged state ends here, so setting the same one repeatedly costs no repaint.
    if (m_state == state) return;
    m_state = state;
    UpdateAccessibleText();
    update();
}

void StateBanner::SetText(const QString& text) {
    if (m_text == text) return;
    m_text = text;
    UpdateAccessibleText();
    update();
}

void StateBanner::UpdateAccessibleText() {
    // Readers say the word; the state is in it already.
    setAccessibleDescription(m_text);
}

QColor StateBanner::ColorFor(ControlState state, const QPalette& palette) {
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (state) {
        case ControlState::kNeutral:
            return {};
        case ControlState::kBusy:
            return palette.color(QPalette::Highlight);
        case ControlState::kSuccess:
            return dark ? QColor(0x81, 0xc7, 0x84) : QColor(0x2e, 0x7d, 0x32);
        case ControlState::kFailure:
            return dark ? QColor(0xef, 0x9a, 0x9a) : QColor(0xc6, 0x28, 0x28);
        case ControlState::kWarning:
            return dark ? QColor(0xff, 0xcc, 0x80) : QColor(0xa8, 0x5a, 0x00);
        case ControlState::kStopped:
            return dark ? QColor(0xb0, 0xbe, 0xc5) : QColor(0x54, 0x6e, 0x7a);
    }
    return {};
}

void StateBanner::DrawIcon(QPainter& p, const QRectF& r, ControlState state, const QColor& color) {
    if (state == ControlState::kNeutral || r.width() <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = r.width();
    const QColor mark = Qt::white;
    QPen pen(mark, std::max<qreal>(1.2, s / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto at = [&r, s](qreal fx, qreal fy) { return QPointF(r.left() + fx * s, r.top() + fy * s); };
    switch (state) {
        case ControlState::kBusy: {
            // An arrow pointing on: the work goes on.
            QPainterPath path;
            path.moveTo(at(0.15, 0.15));
            path.lineTo(at(0.9, 0.5));
            path.lineTo(at(0.15, 0.85));
            path.closeSubpath();
            p.fillPath(path, color);
            break;
        }
        case ControlState::kSuccess:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(r);
            p.setPen(pen);
            p.drawPolyline(QPolygonF({at(0.27, 0.52), at(0.43, 0.68), at(0.74, 0.33)}));
            break;
        case ControlState::kFailure:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(r);
            p.setPen(pen);
            p.drawLine(at(0.32, 0.32), at(0.68, 0.68));
            p.drawLine(at(0.68, 0.32), at(0.32, 0.68));
            break;
        case ControlState::kWarning: {
            QPainterPath path;
            path.moveTo(at(0.5, 0.04));
            path.lineTo(at(0.98, 0.94));
            path.lineTo(at(0.02, 0.94));
            path.closeSubpath();
            p.fillPath(path, color);
            p.setPen(pen);
            p.drawLine(at(0.5, 0.36), at(0.5, 0.62));
            p.drawPoint(at(0.5, 0.79));
            break;
        }
        case ControlState::kStopped:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08), s * 0.12,
                              s * 0.12);
            break;
        case ControlState::kNeutral:
            break;
    }
    p.restore();
}

QSize StateBanner::sizeHint() const {
    // The font is fitted to the present height, so the hint can change once the widget has been
    // resized.
    const QFontMetrics fm(HeadingFont());
    return {fm.height() + fm.averageCharWidth() / 2 + fm.horizontalAdvance(m_text), fm.height()};
}

QFont StateBanner::HeadingFont() const {
    // A heading: bold, and as large as the control's height allows, up to
    // half again the page's font.
    QFont bold = font();
    bold.setBold(true);
    // A font set in pixels reports a point size of -1; 9 then stands in as the base.
    const qreal base = bold.pointSizeF() > 0 ? bold.pointSizeF() : 9;
    // Tries sizes from the largest down in half points: a base of 10 goes 15, 14.5 and so on to
    // 10.5, and the first whose line fits the height wins. If none fits, the base size is used
    // even when it is taller than the control.
    for (qreal size = base * 1.5; size > base; size -= 0.5) {
        bold.setPointSizeF(size);
        if (QFontMetrics(bold).height() <= height()) return bold;
    }
    bold.setPointSizeF(base);
    return bold;
}

void StateBanner::paintEvent(QPaintEvent* /*event*/) {
    if (m_state == ControlState::kNeutral && m_text.isEmpty()) return;
    QPainter p(this);
    const QColor color = m_state == ControlState::kNeutral ? palette().color(QPalette::WindowText)
                                                           : ColorFor(m_state, palette());
    const QFont bold = HeadingFont();
    p.setFont(bold);
    const QFontMetrics fm(bold);
    // The icon is as tall as a line of text, or the control, whichever is less.
    const qreal side = std::min<qreal>(height(), fm.height());
    const QRectF icon(0, (height() - side) / 2, side, side);
    DrawIcon(p, icon.adjusted(0.5, 0.5, -0.5, -0.5), m_state, color);
    const int gap = m_state == ControlState::kNeutral ? 0 : fm.averageCharWidth() / 2 + 1;
    const int left = static_cast<int>(m_state == ControlState::kNeutral ? 0 : side) + gap;
    const QRect textRect(left, 0, std::max(0, width() - left), height());
    p.setPen(color);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_text, Qt::ElideRight, textRect.width()));
}

}  // namespace ui::qt
