// The wizard sheet's frame and keyboard: where the page area, the separator
// and the buttons go (in the pages' dialog units), the title bar naming the
// page in view, which of Next and Finish Enter presses, the Tab order
// (the page's controls in template order, then the buttons), the focus moved
// where the window layer's rules say (SheetFocus) when a page changes or a
// button goes away under it, the title bar's menu, and the radio groups'
// single Tab stop.
#pragma once

#include <QSize>

#include "platform/ui/SheetFocus.h"

class QPoint;
class QWidget;

namespace ui {
class Window;
}

namespace ui::qt {

class SheetLayout {
public:
    // The line between the page area and the buttons.
    static constexpr const char* kSeparatorName = "vfSheetSeparator";

    // The sheet at its template size, which is also its smallest; a size
    // the user chose before (kept in the front end's settings) when there
    // is one. Then Arrange.
    void Layout(Window& sheet);
    // Places the page area, the separator and the buttons for the window's
    // size now: the buttons keep to the bottom right, and on each page the
    // output box (a multi-line box with a scroll bar) takes the extra
    // height, and the controls right of it the extra width. Kept as the
    // size to come back to.
    void Arrange(Window& sheet);
    // That stretch on one page, from its controls' template places.
    void StretchPage(Window& page);
    void UpdateTitle(Window& w);
    void UpdateButtons(Window& sheet);
    void UpdateTabOrder(Window& sheet);
    // Where the focus goes once the sheet is shown, and once the page in
    // view changed.
    void FocusAfterShow(Window& sheet);
    void FocusAfterPageChange(Window& sheet);
    // A window of the sheet, hidden in the model, is about to be hidden.
    void Hiding(Window& w);
    // A window was enabled or disabled; hadFocus: it had the focus before.
    void EnabledChanged(Window& w, bool hadFocus);
    void ShowSystemMenu(Window& sheet, const QPoint& globalPos);
    // As with the platform's groups: Tab reaches a group once.
    static void UpdateRadioTabStops(QWidget* container);

private:
    void MoveFocus(Window& sheet, const SheetFocus::Move& move);
    // The window of the sheet's tree that the widget (or the nearest of its
    // parents) renders, or null.
    static const Window* ModelOf(Window& sheet, const QWidget* widget);

    SheetFocus m_focus;
    bool m_sized = false;  // the first Layout has given the window its size
    // How much larger than the template the page area is, in pixels.
    int m_extraWidth = 0;
    int m_extraHeight = 0;
    QSize m_keptSize;  // the size last written to the settings
};

}  // namespace ui::qt
