/*
 * Keeps one end of a flash attempt as three facts, its kind and two byte counts, and builds the
 * user's text from them on demand. Begin clears the facts, Record fills them in, and the text
 * methods only read them, so each text speaks of the latest Record since the last Begin.
 * WhatHappened and NextStep hold the wording by kind; FinishedText and LogLines reuse it, and an
 * empty string from either means there is nothing to say. The times, the attempt number and the
 * file check outlive Begin.
 */
#include "state/FlashEnd.h"

#include <ctime>

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string Utc(int64_t at) {
    // Both time fields start at -1, which would otherwise format as 1969-12-31 23:59:59 UTC, a
    // believable but false date.
    if (at < 0) return "-";
    const std::time_t t = static_cast<std::time_t>(at);
    // Interface thread only, so the library's shared record is ours.
    const std::tm* parts = std::gmtime(&t);
    // gmtime gives null when the year does not fit its record, and strftime must not be handed
    // that.
    if (!parts) return "-";
    // A four-digit year makes 23 characters and the terminator. The parts after the year take 19,
    // so 12 remain for the year, more than an int can need.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", parts);
    return text;
}

}  // namespace

void FlashEnd::Begin() {
    // Set once: the -1 start value marks the first call, so later attempts keep the session's
    // start.
    if (m_startedAt < 0) m_startedAt = Now();
    ++m_attempt;
    m_kind = Kind::kNone;
    m_sent = 0;
    m_total = 0;
    // Drops an arming nobody took, so it cannot set off a further attempt later. m_fileChecked is
    // deliberately not reset with it: a check made before Begin must still count during the
    // attempt.
    m_armed = false;
}

// A second call in the same attempt replaces the first, end time included. The counts are stored
// as given, without a range check.
void FlashEnd::Record(Kind kind, int32_t sent, int32_t total) {
    m_kind = kind;
    m_sent = sent;
    m_total = total;
    m_endedAt = Now();
    // A check counts only for the attempt that follows it; once that has ended, the file must be
    // checked again.
    m_fileChecked = false;
}

// Reads and clears in one call, so one ArmNextAttempt yields a single true; asking again gives
// false until it is armed anew.
bool FlashEnd::TakeArmedAttempt() {
    const bool armed = m_armed;
    m_armed = false;
    return armed;
}

std::string FlashEnd::Figures() const {
    return std::to_string(m_sent) + " of " + std::to_string(m_total) + " bytes";
}

std::string FlashEnd::WhatHappened() const {
    // There is no default, so a compiler that checks enum switches can point out a new Kind
    // without words. The return after the switch covers a value outside the enumerators.
    switch (m_kind) {
        case Kind::kNone:
            return {};
        case Kind::kCancelled:
            return "The flash was cancelled before the VELKOR answered: nothing was sent, its "
                   "flash is unchanged.";
        case Kind::kNoContact:
            return "The VELKOR did not answer: nothing was sent, its flash is unchanged.";
        case Kind::kStopped:
            return "Stopped after " + Figures() + ": the VELKOR's flash is incomplete.";
        case Kind::kDeviceError:
            return "The VELKOR reported an error after " + Figures() + ": its flash is incomplete.";
        case Kind::kFlashedEarly:
            // The answer to the last piece can come in that piece's own wait;
            // behind an Intel HEX file's end record only line ends may be left.
            if (m_sent < m_total)
                return "The VELKOR confirmed the flash after " + Figures() +
                       ": the file's end record had gone, only line ends were left.";
            // Reached once the counts meet: 1000 of 1002 takes the sentence above, 1000 of 1000
            // reads like an ordinary confirmed flash.
            [[fallthrough]];
        case Kind::kFlashed:
            return "The VELKOR confirmed the flash: all " + std::to_string(m_sent) + " bytes went.";
        case Kind::kSilentEnd:
            return "All " + std::to_string(m_sent) +
                   " bytes were sent, but the VELKOR did not confirm the flash.";
        case Kind::kEndedEarly:
            return "The VELKOR said it was done after " + Figures() +
                   ", before the whole file had gone; the rest was not sent: its flash is "
                   "incomplete.";
        case Kind::kPortFailure:
            return "The port stopped taking bytes after " + Figures() +
                   " (the adapter went away or the line is dead): the VELKOR's flash is "
                   "incomplete.";
        case Kind::kPortGone:
            // Both counts must be zero. With a total already recorded, say 0 of 2048, the text
            // below is used and calls the flash incomplete.
            if (m_sent == 0 && m_total == 0)
                return "The serial port went away (the adapter was unplugged or the line hung "
                       "up) before any firmware was sent.";
            return "The serial port went away after " + Figures() +
                   " (the adapter was unplugged or the line hung up): the VELKOR's flash is "
                   "incomplete.";
        case Kind::kRestarted:
            return "The VELKOR started again after " + Figures() +
                   ": its start-up prompt came before it confirmed the flash (a power glitch "
                   "or a reset), so the wizard sent nothing more; its flash is incomplete.";
        case Kind::kFileFailure:
            return "The firmware file could not be read to its end after " + Figures() +
                   ": the VELKOR's flash is incomplete.";
        case Kind::kFileChanged:
            return "The firmware file changed after it was checked; the upload stopped after " +
                   Figures() + ": the VELKOR's flash is incomplete.";
    }
    return {};
}

std::string FlashEnd::NextStep() const {
    switch (m_kind) {
        // These kinds ask nothing of the user, and LogLines leaves out its "Next step" line on the
        // empty result.
        case Kind::kNone:
        case Kind::kFlashed:
        case Kind::kFlashedEarly:
            return {};
        case Kind::kCancelled:
            return "Switch the VELKOR off and run the wizard again when you are ready.";
        case Kind::kNoContact:
            return "Check the VELKOR's power, the cable, the port and the speed, and switch "
                   "the VELKOR on only when this page asks; then press Back and Next to try "
                   "again.";
        case Kind::kStopped:
            return "Switch it off, fit J12 and flash again.";
        case Kind::kDeviceError:
            return "Switch the VELKOR off, check that jumper J12 is fitted, then press Back and "
                   "Next to flash again; if it refuses the file again, try another firmware "
                   "file.";
        case Kind::kSilentEnd:
            return "Check the VELKOR's power and jumper J12, and whether it restarts with the "
                   "new firmware (switch it off, remove J12, switch it on). If it does not, fit "
                   "J12 and flash again: press Back and Next.";
        case Kind::kPortFailure:
        case Kind::kPortGone:
            return "The port went away: plug the adapter back in and check the cable, switch "
                   "the VELKOR off, then go Back to the Communications page and flash again.";
        case Kind::kRestarted:
            return "Switch the VELKOR off and check its power supply and cable; then, with "
                   "jumper J12 still fitted, press Back and Next to flash again.";
        case Kind::kEndedEarly:
            return "Switch the VELKOR off and check that jumper J12 is fitted and that the file "
                   "is the VELKOR's firmware; keep the computer from sleeping during the flash, "
                   "then press Back and Next to flash again.";
        case Kind::kFileFailure:
        case Kind::kFileChanged:
            return "Check the firmware file (it changed or could not be read while it was "
                   "sent), switch the VELKOR off, then press Back and Next to flash again.";
    }
    return {};
}

std::string FlashEnd::ClosingNote() const {
    // 0 of 0 ends here too, as after Begin or when the port went before any firmware, so a note
    // never reads "0 of 0 bytes".
    if (m_sent >= m_total) return {};
    std::string how;
    switch (m_kind) {
        case Kind::kStopped:
            how = "Stopped";
            break;
        case Kind::kDeviceError:
        case Kind::kPortFailure:
        case Kind::kPortGone:
        case Kind::kRestarted:
        case Kind::kEndedEarly:
        case Kind::kFileFailure:
        case Kind::kFileChanged:
            how = "Failed";
            break;
        // kFlashedEarly can get this far, with 1000 of 1002 for example, and must stay silent: its
        // flash is confirmed despite the lower count. A new Kind also lands here, without a note,
        // until it is listed above.
        default:
            return {};
    }
    return how + " after " + Figures() +
           ": the VELKOR's flash is incomplete; switch it off, fit J12 and flash again.";
}

std::string FlashEnd::FinishedText() const {
    constexpr const char* kExit = "\r\n\r\nPress FINISH to exit this wizard";
    // Returned without kExit, because these words already tell the user to press FINISH.
    if (m_kind == Kind::kFlashed || m_kind == Kind::kFlashedEarly) return kCongratulations;
    if (m_kind == Kind::kSilentEnd)
        return "The VELKOR did not confirm the flash.\r\n\r\nAll " + std::to_string(m_sent) +
               " bytes of the file were sent, but the VELKOR never said REMOVE JUMPER.\r\n\r\n"
               "Check its power and jumper J12, and whether it restarts with the new firmware: "
               "switch it off, remove J12 and switch it on. If it does not start, fit J12 and "
               "flash it again." +
               kExit;
    // Must come before the general form below: for kNone both WhatHappened and NextStep are empty,
    // which would leave only blank lines in the middle.
    if (m_kind == Kind::kNone) return std::string("The VELKOR's flash was not updated.") + kExit;
    return "The VELKOR's flash was not updated.\r\n\r\n" + WhatHappened() + "\r\n\r\n" +
           NextStep() + kExit;
}

// The leading line break sets the heading apart even when the previous attempt's output stopped in
// mid-line.
std::string FlashEnd::AttemptLine() const {
    return "\r\n--- attempt " + std::to_string(m_attempt) + " ---\r\n";
}

// The caller passes the exit status, since the facts kept here do not determine it.
std::string FlashEnd::LogLines(int exitStatus) const {
    std::string lines = "\n--- end of the session ---\n";
    lines += "Attempts:      " + std::to_string(m_attempt) + "\n";
    const std::string what = WhatHappened();
    lines += "Outcome:       " + (what.empty() ? std::string("no flash was made") : what) + "\n";
    if (const std::string next = NextStep(); !next.empty())
        lines += "Next step:     " + next + "\n";
    lines += "Exit status:   " + std::to_string(exitStatus) + "\n";
    lines += "Started:       " + Utc(m_startedAt) + "\n";
    // Shows "-" if no attempt has reached Record, even when "Started" already has a time.
    lines += "Ended:         " + Utc(m_endedAt) + "\n";
    return lines;
}
