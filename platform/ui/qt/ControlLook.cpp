#include "platform/ui/qt/ControlLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/qt/StateBanner.h"

namespace ui::qt {

bool IsTopLevelRole(WindowRole role) {
    return role == WindowRole::kSheet || role == WindowRole::kDialog ||
           role == WindowRole::kMessageBox;
}

CPropertySheet* SheetObject(Window& sheet) {
    return dynamic_cast<CPropertySheet*>(GetOwnerCWnd(&sheet));
}

// The system's texts break lines with CR LF; Qt wants LF.
QString FromModel(const std::string& s) {
    QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

std::string ToModel(const QString& s) { return s.toUtf8().toStdString(); }

// What a reader says for a control: its own name, else its text without
// mnemonic marks and line breaks.
QString AccessibleNameFor(const std::string& name, const std::string& text) {
    if (!name.empty()) return QString::fromStdString(name);
    QString t = FromModel(text);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&') && i + 1 < t.size()) ++i;  // "&x" is x, "&&" is &
        out += t[i] == QLatin1Char('\n') ? QLatin1Char(' ') : t[i];
    }
    return out.simplified();
}

bool HasMnemonic(const QString& t) {
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != QLatin1Char('&')) continue;
        if (t[i + 1] != QLatin1Char('&')) return true;
        ++i;
    }
    return false;
}

// Static text shows "&x" as an underlined x and "&&" as "&". QLabel does so
// only for a label with a buddy; without one we show the text as the
// platform would, marks removed.
void SetLabelText(QLabel* label, const QString& text) {
    QString shown;
    if (label->buddy() || !text.contains(QLatin1Char('&'))) {
        shown = text;
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
            shown += text[i];
        }
    }
    // "What: how much" too long for its line wraps after the colon, not in
    // the middle of the figures ("2 / min 53 s left").
    const qsizetype colon = shown.lastIndexOf(QLatin1String(": "));
    if (label->wordWrap() && colon > 0 && !shown.contains(QLatin1Char('\n')) &&
        label->width() > 0) {
        const QFontMetrics fm(label->font());
        const QString value = shown.mid(colon + 2);
        if (fm.horizontalAdvance(shown) >= label->width() &&
            fm.horizontalAdvance(value) < label->width())
            shown = shown.left(colon + 1) + QLatin1Char('\n') + value;
    }
    label->setText(shown);
}

// Templates size a one-line text for the platform's font; the font standing
// in for it may be a little wider. Rather than wrap the end of the text into
// a second line that the control's height cuts off, such a text keeps to
// one line and may run past the control's right edge (both edges when it is
// centred), into the space templates leave between controls.
void FitSingleLine(QLabel* label, const ControlTemplate& t) {
    if (t.cy >= 16 || label->text().contains(QLatin1Char('\n'))) return;
    label->setWordWrap(false);
    int need = label->fontMetrics().horizontalAdvance(label->text()) + 1;
    QRect r = label->geometry();
    if (need <= r.width()) return;
    int grow = need - r.width();
    if (t.style & SS_CENTER) r.setLeft(std::max(0, r.left() - grow / 2));
    r.setWidth(need);
    label->setGeometry(r);
}

// A progress bar's text is the model's words; QProgressBar would read "%p"
// and friends in it as its own placeholders.
QString ProgressFormat(const std::string& text) {
    QString t = FromModel(text);
    t.replace(QLatin1Char('%'), QLatin1String("%%"));
    return t;
}

void ApplyProgress(const Control& c, QProgressBar* bar) {
    bar->setRange(c.ProgressLower(), c.ProgressUpper());
    bar->setValue(c.ProgressPos());
}

// The bar's filled part takes the outcome's colour (the banner beside it
// carries the icon and the word).
void ApplyProgressState(const Control& c, QProgressBar* bar) {
    QPalette pal = bar->parentWidget() ? bar->parentWidget()->palette() : QApplication::palette();
    const QColor color = StateBanner::ColorFor(c.State(), pal);
    if (color.isValid() && c.State() != ControlState::kBusy) {
        pal.setColor(QPalette::Highlight, color);
        pal.setColor(QPalette::HighlightedText, Qt::white);
    }
    bar->setPalette(pal);
}

}  // namespace ui::qt
