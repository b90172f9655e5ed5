#include "res/Resources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Win.h"

namespace res {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

DialogTemplate AboutBox() {
    DialogTemplate t{IDD_ABOUTBOX, "About nimbrel", 235, 55, "MS Sans Serif", 8, {}};
    t.controls = {
        {ui::IDC_STATIC, ControlKind::kIcon, "", 11, 17, 20, 20, 0, IDR_MAINFRAME,
         "Application icon"},
        {ui::IDC_STATIC, ControlKind::kStatic, "nimbrel Version 1.0.1", 40, 10, 119, 8, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Firmware update wizard for the VELKOR TNC", 40, 25,
         119, 8, 0, 0, ""},
        {ui::IDOK, ControlKind::kPushButton, "OK", 178, 7, 50, 14,
         ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 0, "OK"},
    };
    return t;
}

DialogTemplate Welcome() {
    DialogTemplate t{IDD_WELCOME, "VELKOR Flash Bios Wizard", 293, 214, "MS Sans Serif", 8, {}};
    t.controls = {
        {ui::IDC_STATIC, ControlKind::kPicture, "", 66, 19, 161, 122, 0, IDB_WELCOME,
         "VELKOR modem"},
        {ui::IDC_STATIC, ControlKind::kStatic, "Please Press \"NEXT\" to continue.....", 98, 164,
         154, 23, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Version 1.01", 88, 191, 132, 8, ui::SS_CENTER, 0,
         ""},
    };
    return t;
}

DialogTemplate CommPort() {
    DialogTemplate t{IDD_COMMPORT, "Communications", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        {ui::IDC_STATIC, ControlKind::kStatic,
         "Please choose the communications port the VELKOR is on and press \"NEXT\" to "
         "continue....",
         21, 16, 166, 35, ui::SS_CENTER, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Comm Port:", 41, 67, 36, 8, 0, 0, ""},
        {IDC_PORT_EDIT, ControlKind::kEdit, "", 85, 64, 40, 14,
         ui::ES_AUTOHSCROLL | ui::WS_TABSTOP | ui::WS_BORDER, 0, "Comm port number"},
        {IDC_PORT_SPIN, ControlKind::kSpin, "", 126, 64, 10, 14,
         ui::UDS_ARROWKEYS | ui::UDS_AUTOBUDDY | ui::UDS_ALIGNRIGHT | ui::UDS_SETBUDDYINT, 0,
         "Comm port up-down"},
        {IDC_BAUD19200, ControlKind::kRadioButton, "19200", 90, 94, 40, 10,
         ui::BS_AUTORADIOBUTTON | ui::WS_GROUP | ui::WS_TABSTOP, 0, "19200 baud"},
        {IDC_BAUD38400, ControlKind::kRadioButton, "38400", 90, 109, 42, 10, ui::BS_AUTORADIOBUTTON,
         0, "38400 baud"},
        {ui::IDC_STATIC, ControlKind::kGroupBox, "Baud Rate", 41, 86, 94, 39, 0, 0, "Baud Rate"},
        // Which device the number opens, and why it cannot be opened: below
        // the template's own controls, across the sheet's page area (as wide
        // as its widest page, the file page).
        {IDC_PORT_DEVICE, ControlKind::kStatic, "", 7, 128, 324, 24, 0, 0, "Port device"},
        // The serial ports this computer has, beside the template's own
        // controls: the page keeps the list up to date while it is shown
        // (an adapter plugged in meanwhile is chosen and marked), and
        // choosing a row chooses its number.
        {IDC_PORT_PLUG, ControlKind::kStatic,
         "Plug the VELKOR's adapter in now, or choose its port.", 214, 7, 117, 16, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Serial ports on this computer:", 214, 25, 117, 8, 0,
         0, ""},
        {IDC_PORT_LIST, ControlKind::kListBox, "", 214, 35, 117, 72,
         ui::WS_TABSTOP | ui::WS_BORDER | ui::WS_VSCROLL | ui::LBS_NOTIFY | ui::LBS_USETABSTOPS, 0,
         "Serial ports on this computer"},
        // Or no number at all: the wizard listens on every port at the
        // switch-on and flashes through the one the VELKOR speaks on.
        {IDC_PORT_FIND, ControlKind::kPushButton, "Find the &VELKOR", 214, 111, 72, 14,
         ui::WS_TABSTOP, 0, "Find the VELKOR"},
    };
    t.portChoice = true;
    return t;
}

DialogTemplate ChooseFile() {
    DialogTemplate t{
        IDD_CHOOSEFILE, "Choose flash bios file name", 338, 198, "MS Sans Serif", 8, {}};
    t.controls = {
        {ui::IDC_STATIC, ControlKind::kStatic,
         "Please choose the name of the flash bios file and press 'NEXT' to continue.", 89, 30, 156,
         22, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::kStatic, "Flash Filename:", 7, 86, 49, 8, 0, 0, ""},
        {IDC_FILENAME, ControlKind::kEdit, "", 7, 99, 265, 14,
         ui::ES_AUTOHSCROLL | ui::WS_TABSTOP | ui::WS_BORDER, 0, "Flash filename"},
        {IDC_BROWSE, ControlKind::kPushButton, "Browse", 281, 99, 50, 14, ui::WS_TABSTOP, 0,
         "Browse"},
        // Why Next refused the file, or what its check found: under the name,
        // as the port page says why a port cannot be opened.
        {IDC_FILE_PROBLEM, ControlKind::kStatic, "", 7, 120, 324, 40, 0, 0, "File problem"},
    };
    return t;
}

DialogTemplate Instructions() {
    DialogTemplate t{IDD_INSTRUCTIONS, "Instructions", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        {ui::IDC_STATIC, ControlKind::kStatic,
         "Now place the jumper on J12 inside of the VELKOR\r\n\r\nAt this time, DO NOT TURN ON THE "
         "VELKOR\r\n\r\nAfter the jump is in place, press NEXT to continue\r\n",
         19, 40, 170, 83, 0, 0, ""},
        // What will be sent: below the template's own text, across the
        // sheet's page area (as wide as its widest page, the file page).
        {IDC_FIRMWARE_SUMMARY, ControlKind::kStatic, "", 7, 126, 324, 66, 0, 0,
         "What will be sent"},
    };
    return t;
}

DialogTemplate FlashBios() {
    DialogTemplate t{IDD_FLASHBIOS, "Flashing Bios", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        {IDC_STATUS, ControlKind::kStatic,
         "Turn on your TNC.\r\n\r\nYou will see lines of stars (*) while the bios is "
         "flashed\r\n\r\nPlease wait "
         "until you see the message\r\nREMOVE JUMPER\r\nthen press 'NEXT' to continue.",
         19, 7, 173, 61, ui::WS_GROUP | ui::SS_CENTER, 0, "Status"},
        {IDC_OUTPUT, ControlKind::kEdit, "", 7, 78, 196, 69,
         ui::WS_BORDER | ui::WS_VSCROLL | ui::WS_TABSTOP | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL |
             ui::ES_READONLY,
         0, "Output from the VELKOR"},
        // How much of the file has gone, with the time left: under the
        // status text, in the gap the template leaves above the output box.
        // How the flash is going or ended (an icon and a word): beside the
        // status text, in the sheet's page area (as wide as its widest page).
        {IDC_FLASH_PROGRESS, ControlKind::kProgress, "", 7, 68, 196, 9, 0, 0, "Upload progress"},
        {IDC_FLASH_RESULT, ControlKind::kBanner, "", 212, 7, 119, 14, 0, 0, "Result"},
        // While a wait runs: what the page waits for, the time left, and
        // what to check when nothing comes. Under the banner, beside the
        // status text.
        {IDC_FLASH_WAIT_HINT, ControlKind::kStatic, "", 212, 24, 119, 16, 0, 0, "Waiting for"},
        {IDC_FLASH_WAIT_CHECKS, ControlKind::kStatic, "", 212, 41, 119, 64, 0, 0, "What to check"},
        // Where the wait's lines were, once the attempt has ended.
        {IDC_FLASH_ADVICE, ControlKind::kStatic, "", 212, 24, 119, 123, 0, 0, "What to do next"},
    };
    return t;
}

DialogTemplate Finished() {
    DialogTemplate t{IDD_FINISHED, "Finished", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        // The page says what the last attempt's end was (FlashEnd): these
        // words only after a flash the VELKOR confirmed.
        {IDC_FINISHED_TEXT, ControlKind::kStatic,
         "Congradulations!\r\n\r\nYou have successfully updated your VELKOR flash "
         "BIOS\r\n\r\nPlease turn off "
         "your TNC and remove jumper J12\r\n\r\nThe press FINISH to exit this wizard",
         20, 22, 176, 88, ui::SS_CENTER, 0, ""},
    };
    return t;
}

}  // namespace

void RegisterResources() {
    for (const DialogTemplate& t :
         {AboutBox(), Welcome(), CommPort(), ChooseFile(), Instructions(), FlashBios(), Finished()})
        ui::RegisterDialogTemplate(t);
    ui::RegisterString(IDS_ABOUTBOX, "&About nimbrel...");
    ui::RegisterString(IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed.");
    ui::RegisterString(IDS_SHEET_CAPTION, "VELKOR");
    RegisterHelpTexts();
}

}  // namespace res
