// Alt with a key is a mnemonic, never text. Qt hands Alt+N to the text box
// with the focus when no enabled button answers it (Next is disabled), and
// the box would type "n" into the file name. Installed on text boxes, this
// drops such a key there, so a disabled button's mnemonic does nothing.
// AltGr (Qt's GroupSwitch, or Ctrl+Alt on some systems) still types.
#pragma once

#include <QObject>

namespace ui::qt {

class MnemonicKeyFilter : public QObject {
public:
    using QObject::QObject;
    // The one filter, parented to the application.
    static MnemonicKeyFilter* Instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ui::qt
