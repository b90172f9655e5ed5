// How a control's model state shows on its widget: the text (the system's
// CR LF breaks, mnemonic marks), the name a reader says, a one-line text
// that must not wrap, the progress bar's words and colour. The control
// factory uses these when it makes a widget, the core each time the model
// changes.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/Window.h"

class QLabel;
class QProgressBar;

namespace ui {
class Control;
class CPropertySheet;
struct ControlTemplate;
}  // namespace ui

namespace ui::qt {

bool IsTopLevelRole(WindowRole role);
// The sheet object behind a sheet window, or null.
CPropertySheet* SheetObject(Window& sheet);

// The system's texts break lines with CR LF; Qt wants LF.
QString FromModel(const std::string& s);
std::string ToModel(const QString& s);
// What a reader says for a control: its own name, else its text without
// mnemonic marks and line breaks.
QString AccessibleNameFor(const std::string& name, const std::string& text);
bool HasMnemonic(const QString& t);
// Static text shows "&x" as an underlined x and "&&" as "&". A word-wrapped
// "what: figures" line too long for the label breaks after its colon. Set
// again when the label's width changes.
void SetLabelText(QLabel* label, const QString& text);
// A one-line text of a template keeps to one line (see the definition).
void FitSingleLine(QLabel* label, const ControlTemplate& t);

// A progress bar's text is the model's words, never Qt's placeholders.
QString ProgressFormat(const std::string& text);
void ApplyProgress(const Control& c, QProgressBar* bar);
// The bar's filled part takes the outcome's colour.
void ApplyProgressState(const Control& c, QProgressBar* bar);

}  // namespace ui::qt
