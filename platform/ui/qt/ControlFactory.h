// Makes the widget of each model window as it is created: the three kinds
// of top-level window (the wizard sheet, a dialog, a message box), a page in
// the sheet's page area, and one small creator per kind of control. A made
// widget is tied to its window (QtBackend::SetWidget), takes the template's
// place in dialog units, its reader's name, and forwards the user's actions
// to the model (a click, typed text, a spin step, a row chosen); it never
// changes state that the model keeps.
#pragma once

#include "platform/ui/DialogTemplate.h"

class QWidget;

namespace ui {
class Control;
class Window;
}  // namespace ui

namespace ui::qt {

class QtBackend;
class TopLevelDialog;

class ControlFactory {
public:
    // A message box's text and its row of buttons.
    static constexpr const char* kBoxTextName = "vfBoxText";
    static constexpr const char* kBoxButtonsName = "vfBoxButtons";

    explicit ControlFactory(QtBackend& backend) : m_backend(backend) {}

    void CreateTopLevel(Window& w);
    void CreatePage(Window& w);
    void CreateControl(Control& c);

private:
    void MakeSheet(Window& w, TopLevelDialog* d);
    void MakeDialog(Window& w, TopLevelDialog* d);
    void MakeMessageBox(Window& w, TopLevelDialog* d);

    QWidget* MakeStatic(Control& c, QWidget* host);
    QWidget* MakeEdit(Control& c, QWidget* host);
    QWidget* MakePushButton(Control& c, QWidget* host);
    QWidget* MakeRadioButton(Control& c, QWidget* host);
    QWidget* MakeSpin(Control& c, QWidget* host);
    QWidget* MakeProgress(Control& c, QWidget* host);
    QWidget* MakeBanner(Control& c, QWidget* host);
    QWidget* MakeListBox(Control& c, QWidget* host);

    // Where the made control goes: the box's button row, the sheet's
    // layout, or the template's rectangle in its page or dialog.
    void Place(Control& c, QWidget* widget);
    // An up-down control sits in its buddy and speaks for it.
    static void JoinBuddy(Control& c, QWidget* spin);
    // A static text with a mnemonic hands the focus to the control after it.
    static void LinkMnemonicLabel(Control& c, QWidget* widget);

    QtBackend& m_backend;
    int m_nextRadioGroup = 1;
};

}  // namespace ui::qt
