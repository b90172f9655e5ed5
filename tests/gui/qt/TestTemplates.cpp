/*
 * Builds five dialog templates in memory and hands them to the window layer, so that pages and
 * dialogs can later be created from their numbers alone. Registration therefore has to come before
 * the first page or box that uses one. Tests and the demonstration find controls by the ids given
 * here, so an id changed here must change there too.
 */
#include "tests/gui/qt/TestTemplates.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Win.h"

namespace vftest {

void RegisterTestTemplates() {
    using ui::ControlKind;
    ui::DialogTemplate a{kPageA, "Page A", 210, 154, "MS Sans Serif", 8, {}};
    // The ampersand marks D as the button's access key; the last field repeats the label without
    // it.
    a.controls = {
        {ui::IDC_STATIC, ControlKind::kStatic, "First line\r\nSecond line", 4, 8, 40, 16, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Centred", 20, 40, 100, 8, ui::SS_CENTER, 0, ""},
        {kIdButton, ControlKind::kPushButton, "&Do it", 20, 60, 50, 14, ui::WS_TABSTOP, 0, "Do it"},
        {ui::IDC_STATIC, ControlKind::kPicture, "", 100, 60, 80, 60, 0, 129, "Test picture"},
    };
    ui::DialogTemplate b{kPageB, "Page B", 210, 154, "MS Sans Serif", 8, {}};
    // Order matters: UDS_AUTOBUDDY pairs the spin with the control just before it, so edit 1001
    // must directly precede 1002. WS_GROUP on 1007 alone keeps both radio buttons in one exclusive
    // group.
    b.controls = {
        {ui::IDC_STATIC, ControlKind::kStatic, "Comm Port:", 41, 67, 36, 8, 0, 0, ""},
        {1001, ControlKind::kEdit, "", 85, 64, 40, 14,
         ui::ES_AUTOHSCROLL | ui::WS_TABSTOP | ui::WS_BORDER, 0, "Port number"},
        {1002, ControlKind::kSpin, "", 126, 64, 10, 14,
         ui::UDS_ARROWKEYS | ui::UDS_AUTOBUDDY | ui::UDS_ALIGNRIGHT | ui::UDS_SETBUDDYINT, 0,
         "Port up-down"},
        {1007, ControlKind::kRadioButton, "19200", 90, 94, 40, 10,
         ui::BS_AUTORADIOBUTTON | ui::WS_GROUP | ui::WS_TABSTOP, 0, ""},
        {1008, ControlKind::kRadioButton, "38400", 90, 109, 42, 10, ui::BS_AUTORADIOBUTTON, 0, ""},
        {ui::IDC_STATIC, ControlKind::kGroupBox, "Baud Rate", 41, 86, 94, 39, 0, 0, ""},
    };
    ui::DialogTemplate c{kPageC, "Page C", 210, 154, "MS Sans Serif", 8, {}};
    // ES_READONLY stops typing only; EM_REPLACESEL can still add text to 1003.
    c.controls = {
        {1006, ControlKind::kStatic, "Status", 19, 7, 173, 61, ui::WS_GROUP | ui::SS_CENTER, 0, ""},
        {1003, ControlKind::kEdit, "", 7, 78, 196, 69,
         ui::WS_BORDER | ui::WS_VSCROLL | ui::WS_TABSTOP | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL |
             ui::ES_READONLY,
         0, "Output"},
    };
    ui::DialogTemplate wide{kPageWide, "Wide page", 338, 198, "MS Sans Serif", 8, {}};
    // The button ends at 281 + 50 = 331, leaving a margin of 7 in the width of 338.
    wide.controls = {
        {1005, ControlKind::kEdit, "", 7, 99, 265, 14, ui::ES_AUTOHSCROLL | ui::WS_TABSTOP, 0,
         "File name"},
        {1004, ControlKind::kPushButton, "Browse", 281, 99, 50, 14, ui::WS_TABSTOP, 0, "Browse"},
    };
    ui::DialogTemplate about{kAboutBox, "About the test", 235, 55, "MS Sans Serif", 8, {}};
    about.controls = {
        {ui::IDC_STATIC, ControlKind::kIcon, "", 11, 17, 20, 20, 0, 128, "Application icon"},
        {ui::IDC_STATIC, ControlKind::kStatic, "Test Version 1.0", 40, 10, 119, 8, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "The window layer's own test", 40, 25, 119, 8, 0, 0,
         ""},
        {ui::IDOK, ControlKind::kPushButton, "OK", 178, 7, 50, 14,
         ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 0, "OK"},
    };
    // A template left out of this list is built but never registered.
    for (const auto& t : {a, b, c, wide, about}) ui::RegisterDialogTemplate(t);
}

}  // namespace vftest
