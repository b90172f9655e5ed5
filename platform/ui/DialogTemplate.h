// Dialog templates as data: what a page or dialog holds and where, in dialog
// units. The front ends build their widgets from these; the system's code
// addresses the controls by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
    kStatic,       // text
    kEdit,         // single-line or (ES_MULTILINE) multi-line edit box
    kPushButton,   // BS_DEFPUSHBUTTON for the default one
    kRadioButton,  // automatic radio button
    kGroupBox,
    kSpin,     // up-down control; with UDS_AUTOBUDDY its buddy is the control before it
    kPicture,  // a bitmap resource
    kIcon,     // an icon resource
    // Beyond the platform's own kinds, for the pages' extras:
    kProgress,  // a progress bar: range, position, and its text (see Control)
    kBanner,    // a static text that reports an outcome: its ControlState decides the
                // icon and colour a front end shows beside the text
    kListBox,   // rows of text; with LBS_USETABSTOPS a tab separates a row's columns
};

// What a banner (or a progress bar) says about the work it reports on. A
// front end shows each with its own icon and colour, so no state is told by
// colour alone.
enum class ControlState {
    kNeutral,  // nothing to report: a banner shows nothing
    kBusy,     // the work goes on
    kSuccess,
    kFailure,
    kWarning,  // ended, but not as it should (unconfirmed, incomplete)
    kStopped,  // the user stopped it
};

// Styles the front ends look at, with the platform's values, so a template's
// style words mean what they mean in any dialog resource.
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
constexpr uint32_t UDS_SETBUDDYINT = 0x0002;
constexpr uint32_t UDS_ALIGNRIGHT = 0x0004;
constexpr uint32_t UDS_AUTOBUDDY = 0x0010;
constexpr uint32_t UDS_ARROWKEYS = 0x0020;
constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LBS_USETABSTOPS = 0x0080;

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::kStatic;
    std::string text;                  // for Picture and Icon: unused (see resource)
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint32_t style = 0;
    int resource = 0;            // bitmap or icon id for Picture / Icon
    std::string accessibleName;  // what a screen reader says for it
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;  // dialog units
    std::string fontName = "MS Sans Serif";
    int fontPointSize = 8;
    std::vector<ControlTemplate> controls;
    // The page where the user picks a serial port: a front end that lists
    // the computer's serial ports itself shows them on this page.
    bool portChoice = false;
};

// Resource lookup, filled in by res/ at start-up (RegisterResources).
const DialogTemplate* FindDialogTemplate(int id);
void RegisterDialogTemplate(const DialogTemplate& t);

std::string LoadString(int id);  // empty when there is no such string
void RegisterString(int id, std::string text);

}  // namespace ui
