/*
 * Translates outcomes to exit statuses by name, not by enum value, so reordering FlashOutcome
 * moves no status. A plain cast would turn kNotStarted, value 0, into the status of a successful
 * flash.
 */
#include "state/FlashOutcome.h"

int ExitStatusOf(FlashOutcome outcome) {
    switch (outcome) {
        case FlashOutcome::kFlashed:
            return exit_status::kFlashed;
        case FlashOutcome::kNotConfirmed:
            return exit_status::kNotConfirmed;
        case FlashOutcome::kDeviceError:
            return exit_status::kDeviceError;
        case FlashOutcome::kNoContact:
            return exit_status::kNoContact;
        case FlashOutcome::kCommFailure:
            return exit_status::kCommFailure;
        case FlashOutcome::kStopped:
            return exit_status::kCancelled;
        case FlashOutcome::kFileRejected:
            return exit_status::kFileRejected;
        case FlashOutcome::kRestarted:
            return exit_status::kRestarted;
        case FlashOutcome::kEndedEarly:
            return exit_status::kEndedEarly;
        // Goes on to kOther (1) below, which also catches a value outside the enumerators.
        case FlashOutcome::kNotStarted:
            break;
    }
    return exit_status::kOther;
}
