// Dialog units to pixels. A template gives positions in dialog units: a
// quarter of the font's average character width across, an eighth of its
// height down. We measure the template's font (or the sans font that stands
// in for it) and scale with that, so a page keeps its proportions whatever
// font and screen density the desktop has. Pixels here are Qt's logical
// pixels; the toolkit maps them to the device.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <string>

namespace ui::qt {

class DialogUnits {
public:
    // The template's font when the system has it, else the desktop's sans
    // font at the template's point size.
    static QFont TemplateFont(const std::string& family, int pointSize);

    DialogUnits();  // "MS Sans Serif" 8 pt, as templates default to
    explicit DialogUnits(const QFont& font);

    const QFont& Font() const { return m_font; }
    double BaseX() const { return m_baseX; }  // average character width, px
    double BaseY() const { return m_baseY; }  // character height, px

    int X(int dlu) const;
    int Y(int dlu) const;
    // Each edge is converted on its own, so controls that touch in the
    // template touch on screen.
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }

private:
    QFont m_font;
    double m_baseX = 6;
    double m_baseY = 13;
};

}  // namespace ui::qt
