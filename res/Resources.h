// The wizard's resources: dialog templates 100 and 106 to 111, the string
// table, and the help texts. RegisterResources() makes them known to the
// window layer; call it once before any window is made.
#pragma once

namespace res {

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;
constexpr int IDS_SHEET_CAPTION = 104;
constexpr int IDD_WELCOME = 106;
constexpr int IDD_COMMPORT = 107;
constexpr int IDD_CHOOSEFILE = 108;
constexpr int IDD_INSTRUCTIONS = 109;
constexpr int IDD_FLASHBIOS = 110;
constexpr int IDD_FINISHED = 111;
constexpr int IDR_MAINFRAME = 128;  // the application icon
constexpr int IDB_WELCOME = 129;    // the welcome picture

// Controls.
constexpr int IDC_PORT_EDIT = 1001;
constexpr int IDC_PORT_SPIN = 1002;
constexpr int IDC_OUTPUT = 1003;
constexpr int IDC_BROWSE = 1004;
constexpr int IDC_FILENAME = 1005;
constexpr int IDC_STATUS = 1006;
constexpr int IDC_BAUD19200 = 1007;
constexpr int IDC_BAUD38400 = 1008;
// Beyond the dialogs' first controls: what the chosen number opens; the flash
// page's upload progress and outcome; the port page's list of serial ports.
constexpr int IDC_PORT_DEVICE = 1009;
constexpr int IDC_FLASH_PROGRESS = 1010;
constexpr int IDC_FLASH_RESULT = 1011;
constexpr int IDC_PORT_LIST = 1012;
// Why the file page refused the file; what the instructions page will send.
constexpr int IDC_FILE_PROBLEM = 1020;
constexpr int IDC_FIRMWARE_SUMMARY = 1021;
// The flash page's line on what it waits for, the time left and what to check.
constexpr int IDC_FLASH_WAIT_HINT = 1022;
constexpr int IDC_FLASH_WAIT_CHECKS = 1023;
// Once an attempt has ended without a confirmed flash: what happened and
// what to do next. The finished page's text, which depends on that end.
constexpr int IDC_FLASH_ADVICE = 1024;
constexpr int IDC_FINISHED_TEXT = 1025;
// The port page's "Find the VELKOR" (listen on every port at the switch-on)
// and its line about plugging the adapter in.
constexpr int IDC_PORT_FIND = 1026;
constexpr int IDC_PORT_PLUG = 1027;

// The program's version, as the log of a flash names it.
constexpr const char* kProgramVersion = "1.0.1";

// Help texts: IDS_HELP_BASE + a page's template id; IDS_HELP_BASE alone is
// the contents.
constexpr int IDS_HELP_BASE = 2000;

void RegisterResources();
// The help window's texts (HelpTexts.cpp).
void RegisterHelpTexts();

}  // namespace res
