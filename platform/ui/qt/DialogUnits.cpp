/*
 * Measures a font once, at construction, and scales template units to whole pixels with the two
 * sizes it found. Rect is built from X and Y, so rounding is the same for single lengths and
 * edges.
 */
#include "platform/ui/qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <cmath>

namespace ui::qt {

QFont DialogUnits::TemplateFont(const std::string& family, int pointSize) {
    if (pointSize <= 0) pointSize = 8;
    QFont wanted(QString::fromStdString(family), pointSize);
    // QFontInfo reports the family really matched, so a different name here means a substitute.
    if (QFontInfo(wanted).family().compare(wanted.family(), Qt::CaseInsensitive) == 0)
        return wanted;
    // Not installed (the usual case off Windows): fontconfig would hand us
    // whatever it likes, so pick the desktop's own sans font instead.
    QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    sans.setPointSize(pointSize);
    return sans;
}

DialogUnits::DialogUnits() : DialogUnits(TemplateFont("MS Sans Serif", 8)) {}

DialogUnits::DialogUnits(const QFont& font) : m_font(font) {
    QFontMetricsF fm(m_font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    double width = fm.horizontalAdvance(kAlphabet) / 52.0;
    double height = fm.height();
    if (width > 0) m_baseX = width;
    if (height > 0) m_baseY = height;
}

int DialogUnits::X(int dlu) const { return static_cast<int>(std::lround(dlu * m_baseX / 4.0)); }

int DialogUnits::Y(int dlu) const { return static_cast<int>(std::lround(dlu * m_baseY / 8.0)); }

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    int left = X(x), top = Y(y);
    // With a base width of 6, x = 1 and cx = 1 give left 2 and right X(2) = 3, so width 1; X(cx)
    // alone would give 2 and overlap the neighbour.
    return {left, top, X(x + cx) - left, Y(y + cy) - top};
}

}  // namespace ui::qt
