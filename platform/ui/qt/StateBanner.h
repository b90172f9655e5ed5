// A banner control: a word that names an outcome, in bold, after an icon of
// its own shape for each state (an arrow for busy, a check mark, a cross, a
// warning triangle, a stop square), both in the state's colour. So the
// states differ in shape and word, not in colour alone. Sized from the
// control's rectangle and the font, never in fixed pixels; the icon is
// drawn, so it is sharp at any scale.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "platform/ui/DialogTemplate.h"

class QPainter;

namespace ui::qt {

class StateBanner : public QWidget {
public:
    explicit StateBanner(QWidget* parent);

    void SetState(ControlState state);
    void SetText(const QString& text);
    ControlState State() const { return m_state; }
    const QString& Text() const { return m_text; }

    // The colour of a state against this palette (dark themes get lighter
    // shades); an invalid colour for Neutral.
    static QColor ColorFor(ControlState state, const QPalette& palette);
    // Draws the state's icon into the square r.
    static void DrawIcon(QPainter& p, const QRectF& r, ControlState state, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateAccessibleText();
    QFont HeadingFont() const;

    ControlState m_state = ControlState::kNeutral;
    QString m_text;
};

}  // namespace ui::qt
