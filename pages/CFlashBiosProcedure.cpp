// The flashing procedure: the whole conversation with the device, run by the
// flash page's WM_START_FLASH handler on the interface thread.
//
//   switch-on  "Please turn on your VELKOR now", Back only; wait up to 180 s
//              for the prompt "N)" (answer "Y", then wait up to 180 s for
//              "FILE") or for "FILE" itself;
//   upload     the file in pieces of 1024 bytes: send, show the progress,
//              pause a second, then wait up to a second for "*", "ERROR" or
//              "JUMPER";
//   final      after the last piece, wait up to 45 s for "ERROR" or "JUMPER".
//
// Every wait lets the thread's messages through (received blocks, the user's
// Back and Cancel); the one-second pause does not, so no flag changes in it.
//
// Beside the status text, which keeps its words, the page's progress bar
// follows the upload (about a second per piece left, then the final wait)
// and its banner names the end state: flashed, device error, failed,
// incomplete (nothing confirmed the last piece), stopped, cancelled or no
// contact. They change where the status text and the buttons change, and
// change nothing the procedure decides.
//
// An upload that broke is a failure, never a silent end: the page shows
// "Error with flash bios in VELKOR" and leaves only Back (Next leads to the
// page that says the update succeeded). That covers:
//  - the device answers "ERROR" (during the upload or after it);
//  - the file cannot be read, or ends before its length (it shrank);
//  - the port stops taking bytes: the device went away (hang-up, adapter
//    pulled), a write is refused or short, or bytes handed over have not left
//    the transmit queue within kDrainLimitMs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/FlashEnd.h"
#include "app/FlashOutcome.h"
#include "app/Globals.h"
#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "pages/FirmwareImage.h"
#include "pages/FlashLineWatch.h"
#include "pages/PortSearch.h"
#include "pages/RememberedAdapter.h"
#include "pages/SessionRecord.h"
#include "platform/file/Sha256.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"

namespace {

constexpr int kPieceBytes = 1024;
constexpr const char* kFileChangedMessage =
    "The firmware file changed after it was checked, so the wizard stopped the upload before "
    "its end: the VELKOR did not get the whole file. Check the file, then flash it again.";
constexpr size_t kPieceBufferBytes =
    4096;  // cleared before every read; only the first 1024 carry data
constexpr uint32_t kPauseMs = 1000;
constexpr int kSwitchOnLimitS = 180;
constexpr int kEraseLimitS = 180;
constexpr int kPieceLimitS = 1;
constexpr int kFinalLimitS = 45;
// How long bytes may wait in the port's transmit queue before the line counts
// as dead. A piece needs about half a second on the wire at 19200 baud; a
// port that has not sent it ten seconds later will not.
constexpr int64_t kDrainLimitMs = 10000;
// After an end, how long the device may go on with the line it is saying:
// quiet this long, it has said it; and never longer than the limit.
constexpr int64_t kLastLineQuietMs = 300;
constexpr int64_t kLastLineLimitMs = 1000;

constexpr const char* kTurnOnText = "Please turn on your VELKOR now";
constexpr const char* kErasingText = "Erasing Flash";
constexpr const char* kUploadingText = "Uploading Flash Bios";
constexpr const char* kProgressFormat = "Uploading Flash Bios\r\nFile size: %d\r\nBytes so far: %d";
constexpr const char* kDeviceErrorText = "Error with flash bios in VELKOR";
constexpr const char* kFlashedText = "VELKOR bios successfully flashed";
constexpr const char* kCancelledMessage = "User canceled flash update, press OK to exit the Wizard";
constexpr const char* kNoContactMessage = "Error, cannot communicate with the VELKOR";

// The banner's words for the end states.
constexpr const char* kSendingWord = "Sending";
constexpr const char* kFlashedWord = "Flashed";
constexpr const char* kDeviceErrorWord = "Device error";
constexpr const char* kFailedWord = "Failed";
constexpr const char* kIncompleteWord = "Incomplete";
constexpr const char* kStoppedWord = "Stopped";
constexpr const char* kCancelledWord = "Cancelled";
constexpr const char* kNoContactWord = "No contact";

// "2 min 55 s", "40 s".
std::string Duration(int seconds) {
    if (seconds < 0) seconds = 0;
    std::string text;
    if (seconds >= 60) {
        text = std::to_string(seconds / 60) + " min";
        if (seconds % 60) text += " " + std::to_string(seconds % 60) + " s";
        return text;
    }
    return std::to_string(seconds) + " s";
}

// "about 3 s left", "about 2 min 8 s left": the time a piece takes is the
// procedure's own pause plus the device's prompt star, about a second.
std::string TimeLeft(int32_t bytesLeft) {
    const int64_t seconds = (static_cast<int64_t>(bytesLeft) + kPieceBytes - 1) / kPieceBytes;
    return "about " + Duration(static_cast<int>(seconds)) + " left";
}

std::string Figures(int32_t done, int32_t total) {
    return std::to_string(done) + " of " + std::to_string(total) + " bytes";
}

// While the upload runs.
std::string RunningText(int32_t done, int32_t total) {
    if (done >= total) return Figures(done, total) + " sent, waiting for the VELKOR";
    return Figures(done, total) + ", " + TimeLeft(total - done);
}

// Beside the status during a long wait: what for and how long still, and
// what to look at when the box stays empty. A modem that stays quiet is
// nearly always one of these.
std::string WaitTimeLeft(const char* waitingFor, int secondsLeft) {
    return std::string("Waiting for the VELKOR ") + waitingFor + ": " + Duration(secondsLeft) +
           " left.";
}

std::string WaitChecks() {
    const int port = g_port ? g_port->PortIndex() + 1 : 0;
    return "If nothing appears below, check the VELKOR's power, jumper J12, the cable, the port "
           "(COM" +
           std::to_string(port) + ") and the speed (" + std::to_string(g_baudRate) +
           " here; the VELKOR runs at 19200 or 38400).";
}

// Once it has ended.
std::string EndText(int32_t done, int32_t total) { return Figures(done, total) + " sent"; }

// A piece handed to the port: when, and where it ends in the byte stream.
struct HandedOver {
    int64_t atMs;
    int64_t endByte;
};

// What the upload has handed to the port and not yet seen leave it.
struct TransmitRecord {
    std::deque<HandedOver> pieces;
    int64_t handedOver = 0;
};

int32_t TransmitQueueCount() {
    QueueStatus status{};
    g_port->GetQueueStatus(&status, 1);
    return status.txCount;
}

// True while the bytes handed over are leaving the port in time: the oldest
// piece not yet fully sent was handed over less than kDrainLimitMs ago.
bool TransmitKeepsUp(TransmitRecord* record) {
    const int64_t sent = record->handedOver - TransmitQueueCount();
    while (!record->pieces.empty() && record->pieces.front().endByte <= sent)
        record->pieces.pop_front();
    if (record->pieces.empty()) return true;
    return platform::GetClock().NowMs() - record->pieces.front().atMs < kDrainLimitMs;
}

bool PortUsable() { return g_port && g_channel && !g_port->IsDeviceGone(); }

// Sends one piece; false when the port did not take all of it.
bool HandOver(TransmitRecord* record, const uint8_t* piece, int count) {
    if (!PortUsable() || !TransmitKeepsUp(record)) return false;
    const int accepted = g_channel->WriteBuffer(piece, static_cast<uint32_t>(count));
    // The transmit queue holds 16 KiB and the upload adds 1 KiB a second: a
    // queue with no room is a line that stopped long ago.
    if (accepted != count) return false;
    record->handedOver += count;
    record->pieces.push_back(HandedOver{platform::GetClock().NowMs(), record->handedOver});
    return true;
}

// At a silent end: did the device at least get everything?
bool EverythingLeft(TransmitRecord* record) {
    if (!PortUsable()) return false;
    TransmitKeepsUp(record);
    return record->pieces.empty();
}

// The waits, each with its alternatives in the order the matcher numbers
// them (from 1).
constexpr const char* kSwitchOnAnswers = "N)|FILE";
enum SwitchOnAnswer { kPrompt = 1, kFileRequest = 2 };
constexpr const char* kEraseAnswers = "FILE";
constexpr const char* kPieceAnswers = "*|ERROR|JUMPER";
enum PieceAnswer { kStar = 1, kPieceError = 2, kPieceJumper = 3 };
constexpr const char* kFinalAnswers = "ERROR|JUMPER";
enum FinalAnswer { kFinalError = 1, kFinalJumper = 2 };

// How a run of the procedure can end (FlashEnd keeps the facts and the words).
using End = FlashEnd::Kind;

constexpr ui::LPARAM kKeepButtons = -1;

struct EndRow {
    End end;
    const char* status;  // nullptr: the status text stays
    ui::ControlState banner;
    const char* word;
    const char* progressNote;  // after "N of M bytes sent"
    ui::LPARAM buttons;        // kKeepButtons: as they are
    const char* message;       // nullptr: no box
    FlashOutcome outcome;
    ui::LRESULT result;
};

constexpr EndRow kEnds[] = {
    {End::kCancelled, nullptr, ui::ControlState::Stopped, kCancelledWord, "", kKeepButtons,
     kCancelledMessage, FlashOutcome::kStopped, -1},
    {End::kNoContact, nullptr, ui::ControlState::Failure, kNoContactWord, "", kKeepButtons,
     kNoContactMessage, FlashOutcome::kNoContact, -1},
    {End::kStopped, nullptr, ui::ControlState::Stopped, kStoppedWord, "", kKeepButtons, nullptr,
     FlashOutcome::kStopped, -1},
    {End::kDeviceError, kDeviceErrorText, ui::ControlState::Failure, kDeviceErrorWord, "",
     ui::PSWIZB_BACK, nullptr, FlashOutcome::kDeviceError, -1},
    {End::kFlashedEarly, kFlashedText, ui::ControlState::Success, kFlashedWord, "",
     ui::PSWIZB_BACK | ui::PSWIZB_NEXT, nullptr, FlashOutcome::kFlashed, 0},
    {End::kFlashed, kFlashedText, ui::ControlState::Success, kFlashedWord, "", ui::PSWIZB_NEXT,
     nullptr, FlashOutcome::kFlashed, 0},
    // Back as well: an unconfirmed flash is worth another attempt.
    {End::kSilentEnd, nullptr, ui::ControlState::Warning, kIncompleteWord,
     ", not confirmed by the VELKOR", ui::PSWIZB_BACK | ui::PSWIZB_NEXT, nullptr,
     FlashOutcome::kNotConfirmed, 0},
    {End::kPortFailure, kDeviceErrorText, ui::ControlState::Failure, kFailedWord, "",
     ui::PSWIZB_BACK, kNoContactMessage, FlashOutcome::kCommFailure, -1},
    {End::kFileFailure, kDeviceErrorText, ui::ControlState::Failure, kFailedWord, "",
     ui::PSWIZB_BACK, CChooseFile::kOpenErrorText, FlashOutcome::kCommFailure, -1},
    {End::kFileChanged, kDeviceErrorText, ui::ControlState::Failure, kFailedWord, "",
     ui::PSWIZB_BACK, kFileChangedMessage, FlashOutcome::kCommFailure, -1},
};

const EndRow& RowOf(End end) {
    for (const EndRow& row : kEnds)
        if (row.end == end) return row;
    return kEnds[0];
}

}  // namespace

ui::LRESULT CFlashBios::OnStartFlash(ui::WPARAM /*wParam*/, ui::LPARAM /*lParam*/) {
    FlashEnd& report = FlashEnd::Current();
    report.Begin();
    if (report.Attempt() == 1) {
        BeginSessionRecord();
    } else {
        // The box and the record keep what the earlier attempts showed; this
        // one starts under its own line.
        BeginAnotherAttempt(report.AttemptLine());
        // Until this attempt ends, a saved log has no end to tell.
        SessionRecord::Current().SetClosing("");
    }
    SetFlashOutcome(FlashOutcome::kNotStarted);
    // Who else opens the port, and whether the line looks like the wrong speed.
    FlashLineWatch lineWatch(*this);
    int32_t length = 0;
    int32_t bytesSoFar = 0;

    // From the erase on, the device works and the wizard waits for nothing
    // the user does; every end says so first.
    ui::CPropertySheet* sheet = GetSheet();
    auto working = [sheet](bool on) {
        if (sheet) sheet->SetWorking(on);
    };

    // Every end goes through here: status, banner, progress bar, buttons,
    // what happened and what to do next, then the box, in that order, as
    // its row says.
    auto finish = [&](End end) -> ui::LRESULT {
        const EndRow& row = RowOf(end);
        // The device's last words first (bounded): a script's next press
        // must not cut "...Remove JUMPER" off before "and switch the VELKOR off."
        if (end != End::kStopped && end != End::kCancelled)
            FinishDeviceLine(kLastLineQuietMs, kLastLineLimitMs);
        working(false);
        if (row.status) SetStatusText(row.status);
        SetOutcome(row.banner, row.word);
        if (ProgressShown())
            SetProgress(length, bytesSoFar, EndText(bytesSoFar, length) + row.progressNote);
        if (row.buttons != kKeepButtons) PostWizButtons(row.buttons);
        report.Record(end, bytesSoFar, length);
        SetAdvice(report.WhatHappened(), report.NextStep());
        if (sheet) sheet->SetClosingNote(report.ClosingNote());
        // Beside the status: who opened the port meanwhile, or, when the
        // VELKOR was never understood, that the speed may be wrong.
        std::string note = lineWatch.Finish();
        if (note.empty() && end == End::kNoContact) note = lineWatch.SpeedHint();
        if (!note.empty()) {
            SetWaitHint("", note);
            AppendNote(note);
        }
        SetFlashOutcome(row.outcome);
        SessionRecord::Current().SetOutcome(row.outcome);
        // The next run's port page starts at this adapter.
        if (row.outcome == FlashOutcome::kFlashed) RememberedAdapter::KeepFlashPort();
        // Save log from now on ends as --log would at exit: the end, its
        // next step and the status this end gives.
        SessionRecord::Current().SetClosing(report.LogLines(ExitStatusOf(row.outcome)));
        if (row.message) ui::AfxMessageBox(row.message, ui::MB_OK, 0);
        // The user asked to stop, in a window that closes now: say what the
        // VELKOR is left with before it goes.
        if (end == End::kStopped && m_stopConfirmed) {
            m_stopConfirmed = false;
            const std::string left = report.ClosingNote();
            ui::AfxMessageBox(left.empty() ? report.WhatHappened() : left, ui::MB_OK, 0);
        }
        return row.result;
    };

    // A long wait with the time left beside the status; the 1 s waits after
    // each piece need none.
    auto waitWithHint = [this, &lineWatch](const char* pattern, int limit, const char* waitingFor) {
        SetWaitTick([this, waitingFor, &lineWatch](int left) {
            const std::string speed = lineWatch.SpeedHint();
            SetWaitHint(WaitTimeLeft(waitingFor, left), speed.empty() ? WaitChecks() : speed);
        });
        const int answer = WaitForResponse(pattern, limit);
        SetWaitTick(nullptr);
        SetWaitHint("", "");
        return answer;
    };

    if (sheet) sheet->SetClosingNote("");
    // Another attempt on a port that went away in an earlier one would only
    // wait for nothing: say so at once.
    if (report.Attempt() > 1 && !PortUsable() && !PortSearch::Wanted())
        return finish(End::kPortFailure);

    // Switch-on.
    SetStatusText(kTurnOnText);
    PostWizButtons(ui::PSWIZB_BACK);
    // No port yet ("Find the VELKOR"): listen on every port until the VELKOR
    // speaks on one; what it said waits in the queue for the wait below.
    const bool portFound = !PortSearch::Wanted() || PortSearch(*this).Run(kSwitchOnLimitS);
    int answer = portFound ? waitWithHint(kSwitchOnAnswers, kSwitchOnLimitS, "to start") : -1;
    if (answer == kPrompt || answer == kFileRequest) lineWatch.SpeedConfirmed();
    if (answer == kPrompt) {
        working(true);
        PostWizButtons(0);
        SetStatusText(kErasingText);
        g_channel->WriteChar('Y');
        // Whatever comes of it, the upload follows: without "FILE" the first
        // piece shows whether anyone is listening.
        waitWithHint(kEraseAnswers, kEraseLimitS, "to erase its flash");
    } else if (answer != kFileRequest) {
        if (g_userCancelled) {
            g_userCancelled = false;
            return finish(End::kCancelled);
        }
        return finish(End::kNoContact);
    }

    // Upload.
    working(true);
    SetStatusText(kUploadingText);
    PostWizButtons(0);
    const int64_t fileLength = g_flashFile.GetLength();
    if (fileLength < 0 || fileLength > INT32_MAX) return finish(End::kFileFailure);
    length = static_cast<int32_t>(fileLength);
    // An attempt after the first reads the file from its start again.
    if (!g_flashFile.SeekToBegin()) return finish(End::kFileFailure);
    // What is sent is what was checked: the file's size now, and the digest
    // of what was read before the last piece goes.
    if (!FirmwareImage::Current().SameSizeAsChecked(fileLength)) return finish(End::kFileChanged);
    platform::Sha256 sentDigest;
    if (length > 0) {
        SetProgress(length, 0, RunningText(0, length));
        SetOutcome(ui::ControlState::Busy, kSendingWord);
    }
    std::vector<uint8_t> piece(kPieceBufferBytes);
    TransmitRecord transmit;
    char progress[128];

    while (bytesSoFar < length) {
        PumpWaitingMessages();
        std::fill(piece.begin(), piece.end(), uint8_t{0});
        const int got = g_flashFile.Read(piece.data(), kPieceBytes);
        // Stopped: the piece just read is not sent.
        if (g_stopSerial) return finish(End::kStopped);
        // A read error, or the end of a file that shrank since it was measured.
        if (got <= 0) return finish(End::kFileFailure);
        sentDigest.Update(piece.data(), static_cast<size_t>(got));
        if (bytesSoFar + got >= length &&
            !FirmwareImage::Current().SameDigestAsChecked(sentDigest.FinalHex()))
            return finish(End::kFileChanged);
        if (!HandOver(&transmit, piece.data(), got)) return finish(End::kPortFailure);
        bytesSoFar += got;
        std::snprintf(progress, sizeof progress, kProgressFormat, static_cast<int>(length),
                      static_cast<int>(bytesSoFar));
        SetStatusText(progress);
        SetProgress(length, bytesSoFar, RunningText(bytesSoFar, length));
        ui::Sleep(kPauseMs);
        answer = WaitForResponse(kPieceAnswers, kPieceLimitS);
        // What came with the star is the device's word too: an ERROR or
        // JUMPER already here ends the upload before another piece goes.
        if (answer == kStar) {
            const int behind = LookAhead(kFinalAnswers);
            if (behind == kFinalError) return finish(End::kDeviceError);
            if (behind == kFinalJumper && bytesSoFar < length) {
                SessionRecord::Current().NoteJumper(bytesSoFar, length);
                return finish(End::kFlashedEarly);
            }
        }
        if (answer == kPieceError) return finish(End::kDeviceError);
        if (answer == kPieceJumper) {
            SessionRecord::Current().NoteJumper(bytesSoFar, length);
            return finish(End::kFlashedEarly);
        }
    }

    // Final wait.
    answer = waitWithHint(kFinalAnswers, kFinalLimitS, "to confirm the flash");
    if (answer == kFinalError) return finish(End::kDeviceError);
    if (answer == kFinalJumper) {
        SessionRecord::Current().NoteJumper(bytesSoFar, length);
        return finish(End::kFlashed);
    }
    // Silent end: the status keeps the last progress text. A device that went
    // away, or bytes that never left the port, are no silent end but a
    // failure.
    if (!EverythingLeft(&transmit)) return finish(End::kPortFailure);
    return finish(End::kSilentEnd);
}
