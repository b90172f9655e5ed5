// How this run of the wizard ended, as far as the VELKOR is concerned, and
// the exit status each outcome gives. The statuses are part of the command
// line's contract (man page, README): scripts test them, so they never move.
#pragma once

enum class FlashOutcome {
    kNotStarted,    // the flash page's procedure never ran
    kFlashed,       // the device confirmed: "VELKOR bios successfully flashed"
    kNotConfirmed,  // every piece went, the device said nothing (silent end)
    kDeviceError,   // the device answered "ERROR"
    kNoContact,     // no answer to the switch-on request
    kCommFailure,   // port lost, write refused or short, file read failure
    kStopped,       // the user stopped the upload or cancelled a wait
    kFileRejected,  // the firmware file failed its check before anything was sent
    kRestarted,     // the VELKOR started again before it confirmed the flash
    kEndedEarly,    // the VELKOR said JUMPER before the whole file had gone
};

// Exit statuses of velkor-flash.
namespace exit_status {
constexpr int kFlashed = 0;
constexpr int kOther = 1;  // the wizard closed without a flash outcome (e.g. a port error)
constexpr int kUsage = 2;
constexpr int kNotConfirmed = 3;
constexpr int kDeviceError = 4;
constexpr int kNoContact = 5;
constexpr int kCommFailure = 6;
constexpr int kCancelled = 7;  // stopped or cancelled by the user, on any page
constexpr int kFileRejected = 8;
constexpr int kRestarted = 9;
constexpr int kEndedEarly = 10;
}  // namespace exit_status

// The status an outcome gives; kOther for kNotStarted, where how the wizard
// closed decides (CWizardApp::ExitStatus).
int ExitStatusOf(FlashOutcome outcome);
