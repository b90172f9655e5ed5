// How the last attempt at a flash ended, in facts (which end, how many of
// how many bytes went, which attempt it was), and what the user is told
// about it: what happened, what to do next, and what the finished page
// says. Every front end and the session log read the same words from here,
// so the console, the window and a saved log never disagree about an end.
//
// The flash page records each end as the procedure reaches it; the
// instructions page asks whether Next starts another attempt; the finished
// page asks for its text. One for each run, in its record (g_run). Interface
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "state/FlashOutcome.h"

class FlashEnd {
public:
    enum class Kind {
        kNone,          // no attempt has ended yet
        kCancelled,     // the user cancelled the switch-on wait
        kNoContact,     // nothing answered the switch-on request, or Back
        kStopped,       // the user stopped the upload
        kDeviceError,   // "ERROR", during the upload or after it
        kFlashedEarly,  // "JUMPER" in the last piece's wait, or once only filler was left
        kFlashed,       // "JUMPER" after the last piece
        kEndedEarly,    // "JUMPER" while firmware was still to be sent
        kSilentEnd,     // every byte went, nothing confirmed it
        kPortFailure,   // the port stopped taking bytes
        kPortGone,      // the port went away (adapter pulled, line hung up)
        kRestarted,     // the VELKOR's start-up prompt during the upload or after it
        kFileFailure,   // the file could not be read to its end
        kFileChanged,   // the file is no longer what was checked
    };

    // A new attempt begins (numbered from 1): nothing has ended yet.
    void Begin();
    void Record(Kind kind, int32_t sent, int32_t total);

    Kind GetKind() const { return m_kind; }
    int Attempt() const { return m_attempt; }
    int32_t Sent() const { return m_sent; }
    int32_t Total() const { return m_total; }
    // The VELKOR said "JUMPER" in this attempt.
    bool Confirmed() const { return m_kind == Kind::kFlashed || m_kind == Kind::kFlashedEarly; }
    // An attempt ended without a confirmed flash: trying again makes sense.
    bool WorthAnotherAttempt() const { return m_kind != Kind::kNone && !Confirmed(); }

    // The instructions page's Next after an unconfirmed end arms the next
    // attempt; the flash page takes it when it is shown.
    void ArmNextAttempt() { m_armed = true; }
    bool TakeArmedAttempt();
    // The file page checked the firmware file after the last end, so the
    // next attempt need not check it a second time.
    void NoteFileChecked() { m_fileChecked = true; }
    bool FileCheckedSinceEnd() const { return m_fileChecked; }

    // What happened, in one or two sentences; empty while nothing has ended.
    std::string WhatHappened() const;
    // What to do next; empty after a confirmed flash.
    std::string NextStep() const;
    // What a front end says last when the wizard closes after this end: what
    // a half-written flash is left with, and the way out. Empty when the
    // VELKOR's flash was not touched or is complete.
    std::string ClosingNote() const;
    // The finished page's text for this end.
    std::string FinishedText() const;
    // The line that opens the output of an attempt after the first.
    std::string AttemptLine() const;
    // The lines a session log ends with, after the device's bytes: the
    // attempts, the last one's end and next step, the exit status, and when
    // the first attempt began and the last one ended (UTC).
    std::string LogLines(int exitStatus) const;

    // The finished page's words after a flash the VELKOR confirmed.
    static constexpr const char* kCongratulations =
        "Congradulations!\r\n\r\nYou have successfully updated your VELKOR flash "
        "BIOS\r\n\r\nPlease turn off your TNC and remove jumper J12\r\n\r\nThe press FINISH to "
        "exit this wizard";

private:
    std::string Figures() const;

    Kind m_kind = Kind::kNone;
    int m_attempt = 0;
    int32_t m_sent = 0;
    int32_t m_total = 0;
    int64_t m_startedAt = -1;  // seconds since the epoch; -1: no attempt yet
    int64_t m_endedAt = -1;
    bool m_armed = false;
    bool m_fileChecked = false;
};
