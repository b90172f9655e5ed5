// What the Help button shows: one text for each page, and the contents.
#include <string>

#include "platform/ui/DialogTemplate.h"
#include "res/Resources.h"

namespace res {

namespace {

#ifdef _WIN32
// Both branches of this #if define the same two names, so RegisterHelpTexts builds its texts with
// the same code on either system. The section opens with its own title line; it closes both the
// contents and the port page's help.
constexpr const char* kPermissions =
    "Serial ports on Windows\n"
    "Device Manager lists the serial ports under \"Ports (COM & LPT)\"; a USB adapter "
    "shows there, with its COM number, once its driver is installed. If the port page says "
    "access is denied, another program has the port open (a terminal program, a packet "
    "radio program): close it, then press Next again.\n";

// Ends in a blank line because kPermissions follows it directly on the port page, and that
// section's title would otherwise run on from this sentence.
constexpr const char* kNumbers = "Numbers: COMn is the Windows serial port COMn.\n\n";
#else
// In the command, -a matters: usermod -G alone would replace the user's other supplementary groups
// instead of adding one.
constexpr const char* kPermissions =
    "Serial port permissions on Linux\n"
    "Serial devices (/dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0) belong to a group, usually "
    "\"dialout\" on Debian, Ubuntu and Raspberry Pi OS, or \"uucp\" on Arch. If the port "
    "page says permission denied, add yourself to that group:\n"
    "    sudo usermod -aG dialout $USER\n"
    "then log out and back in (or reboot): a login session keeps the groups it started with.\n";

// Has to agree with how the program turns a number into a device, and keeps the blank line at its
// end for the same reason as the Windows text.
constexpr const char* kNumbers =
    "Numbers: COMn is the link comN in ~/.config/velkor-flash/ports (or in "
    "$VELKOR_FLASH_PORTS) when there is one, otherwise the n-th serial device "
    "of this computer, USB adapters first.\n\n";
#endif

// Shared by the contents and the welcome, instructions and flashing pages, so a change here shows
// in four texts.
constexpr const char* kJumper =
    "Jumper J12 and power\n"
    "The VELKOR only accepts new firmware while jumper J12, inside the case, is fitted. "
    "Fit it with the VELKOR switched off, and switch the VELKOR on only when the flashing "
    "page asks you to. When the VELKOR says REMOVE JUMPER, the update is done: switch it "
    "off, take the jumper off, and switch it on again.\n";

}  // namespace

// Registers each text under IDS_HELP_BASE plus the page's template id: the welcome page, 106, gets
// 2000 + 106 = 2106. A page added to the wizard needs its own text here; the about box has none.
void RegisterHelpTexts() {
    std::string contents =
        "VELKOR firmware update wizard\n\n"
        "The wizard replaces the firmware (\"flash bios\") of a VELKOR packet-radio modem on a "
        "serial port. Its pages: welcome; the port and speed; the firmware file; the jumper "
        "instructions; flashing; finished.\n\n";
    contents += kJumper;
    // kJumper ends with a single line end, so this one makes the blank line before the permissions
    // title.
    contents += "\n";
    contents += kPermissions;
    // The bare base, 2000, is the contents, which works as long as no template has the id 0.
    ui::RegisterString(IDS_HELP_BASE, contents);

    // kJumper is wrapped in std::string because a literal and a const char pointer cannot be added
    // with +.
    ui::RegisterString(
        IDS_HELP_BASE + IDD_WELCOME,
        "Welcome\n\nThis wizard puts new firmware into your VELKOR. Have the firmware "
        "file at hand and the VELKOR connected to a serial port, switched off. Press "
        "Next to begin.\n\n" +
            std::string(kJumper));
    // Once kNumbers is a std::string the whole sum is one, so kPermissions needs no wrapping. The
    // two speeds named here are the radio buttons of the CommPort template; change them together.
    ui::RegisterString(IDS_HELP_BASE + IDD_COMMPORT,
                       "Communications\n\nChoose the number of the serial port the VELKOR is on "
                       "(COM1 to COM35) and the speed it talks at (19200 or 38400 baud). The line "
                       "below the number shows which device that number opens on this computer. "
                       "Next opens the port; if it cannot, the page says why.\n\n"
                       "An adapter plugged in while the page is shown is chosen for you. Find the "
                       "VELKOR opens no port: when the VELKOR is switched on, the wizard listens "
                       "on every port no other program holds, sends nothing to any of them, and "
                       "flashes through the one the VELKOR speaks on. The adapter of the last "
                       "confirmed flash is where the page starts.\n\n" +
                           std::string(kNumbers) + kPermissions);
    ui::RegisterString(IDS_HELP_BASE + IDD_CHOOSEFILE,
                       "Choose flash bios file name\n\nType the name of the firmware file or press "
                       "Browse. Firmware files usually end in .hex; debug images in .dbg. The file "
                       "is sent to the VELKOR unchanged.\n");
    ui::RegisterString(IDS_HELP_BASE + IDD_INSTRUCTIONS, "Instructions\n\n" + std::string(kJumper));
    ui::RegisterString(
        IDS_HELP_BASE + IDD_FLASHBIOS,
        "Flashing Bios\n\nSwitch the VELKOR on when asked. The box shows everything "
        "the VELKOR sends; a star (*) appears for each piece of the file it takes, "
        "about one a second. Do not switch the VELKOR off while it flashes. When it "
        "says REMOVE JUMPER, press Next.\n\n"
        "\"Error, cannot communicate with the VELKOR\": nothing came from the VELKOR. "
        "Check the cable, the port number and the speed, and that it was switched on.\n"
        "\"Error with flash bios in VELKOR\": the VELKOR refused the firmware. Go Back "
        "and try again, or try another file.\n"
        "Beside the status, every end that is not a confirmed flash says what happened and "
        "what to do next.\n\n"
        "Trying again: switch the VELKOR off and check jumper J12, press Back (the "
        "Instructions page), then Next. The wizard starts again from the switch-on, on the "
        "same port and with the same file (checked again); the box keeps what the VELKOR said "
        "before, under a line for each attempt. If the port went away, plug it back in and go "
        "back to the Communications page first.\n\n" +
            std::string(kJumper));
    // kJumper is left out: it starts with fitting the jumper, and here only the removal remains,
    // which this text gives itself.
    ui::RegisterString(
        IDS_HELP_BASE + IDD_FINISHED,
        "Finished\n\nThe update is done. Switch the VELKOR off, remove jumper J12, and "
        "switch it on again. Press Finish to close the wizard.\n");
}

}  // namespace res
