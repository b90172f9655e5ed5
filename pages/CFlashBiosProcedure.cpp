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
// Only the VELKOR's own words end it:
//  - what the line echoes of the wizard's bytes is taken out before the
//    matcher reads (EchoFilter, in the page);
//  - its start-up prompt ("N)") during the erase, the upload or the final
//    wait means it started again: nothing more is sent, and the end is a
//    failure of its own (it erased its flash at the prompt's answer, or
//    will at the next "Y" a piece happens to hold);
//  - a JUMPER counts for the whole image only: after the last byte, or
//    after an Intel HEX file's end record with nothing but line ends left
//    (ImageEndWatch). Earlier, the device gave up or took a part for the
//    whole: the rest was not sent, and that is no confirmed flash;
//  - an ERROR right behind its JUMPER is heard: the wizard listens to the
//    end of what it says before the end is final;
//  - everything that arrived while a box or the stop question held this
//    thread is read before the next piece goes;
//  - a port that went away ends any wait within a second.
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "pages/FirmwareImage.h"
#include "pages/FlashLineWatch.h"
#include "pages/ImageEndWatch.h"
#include "pages/PortSearch.h"
#include "pages/RememberedAdapter.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/file/Sha256.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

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

constexpr const char* kAfterEndAnswers = "ERROR";
// How long the device may go on after its JUMPER before the end is final:
// quiet this long, it has said all (an ERROR of its verify comes within a
// moment); never longer than the limit.
constexpr int64_t kAfterEndQuietMs = 300;
constexpr int64_t kAfterEndLimitMs = 1500;

// The banner's words for the end states.
constexpr const char* kSendingWord = "Sending";
constexpr const char* kFlashedWord = "Flashed";
constexpr const char* kDeviceErrorWord = "Device error";
constexpr const char* kFailedWord = "Failed";
constexpr const char* kIncompleteWord = "Incomplete";
constexpr const char* kStoppedWord = "Stopped";
constexpr const char* kCancelledWord = "Cancelled";
constexpr const char* kNoContactWord = "No contact";
constexpr const char* kRestartedWord = "Restarted";
constexpr const char* kEndedEarlyWord = "Ended early";
constexpr const char* kPortGoneWord = "Port gone";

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
// them (from 1). The prompt in any wait after the switch-on is a restart.
constexpr const char* kSwitchOnAnswers = "N)|FILE";
enum SwitchOnAnswer { kPrompt = 1, kFileRequest = 2 };
constexpr const char* kEraseAnswers = "FILE|N)";
enum EraseAnswer { kEraseFile = 1, kErasePrompt = 2 };
constexpr const char* kPieceAnswers = "*|ERROR|JUMPER|N)";
enum PieceAnswer { kStar = 1, kPieceError = 2, kPieceJumper = 3, kPiecePrompt = 4 };
constexpr const char* kFinalAnswers = "ERROR|JUMPER|N)";
enum FinalAnswer { kFinalError = 1, kFinalJumper = 2, kFinalPrompt = 3 };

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
    {End::kCancelled, nullptr, ui::ControlState::kStopped, kCancelledWord, "", kKeepButtons,
     kCancelledMessage, FlashOutcome::kStopped, -1},
    {End::kNoContact, nullptr, ui::ControlState::kFailure, kNoContactWord, "", kKeepButtons,
     kNoContactMessage, FlashOutcome::kNoContact, -1},
    {End::kStopped, nullptr, ui::ControlState::kStopped, kStoppedWord, "", kKeepButtons, nullptr,
     FlashOutcome::kStopped, -1},
    {End::kDeviceError, kDeviceErrorText, ui::ControlState::kFailure, kDeviceErrorWord, "",
     ui::PSWIZB_BACK, nullptr, FlashOutcome::kDeviceError, -1},
    {End::kFlashedEarly, kFlashedText, ui::ControlState::kSuccess, kFlashedWord, "",
     ui::PSWIZB_BACK | ui::PSWIZB_NEXT, nullptr, FlashOutcome::kFlashed, 0},
    {End::kFlashed, kFlashedText, ui::ControlState::kSuccess, kFlashedWord, "", ui::PSWIZB_NEXT,
     nullptr, FlashOutcome::kFlashed, 0},
    // Back as well: an unconfirmed flash is worth another attempt.
    {End::kSilentEnd, nullptr, ui::ControlState::kWarning, kIncompleteWord,
     ", not confirmed by the VELKOR", ui::PSWIZB_BACK | ui::PSWIZB_NEXT, nullptr,
     FlashOutcome::kNotConfirmed, 0},
    {End::kPortFailure, kDeviceErrorText, ui::ControlState::kFailure, kFailedWord, "",
     ui::PSWIZB_BACK, kNoContactMessage, FlashOutcome::kCommFailure, -1},
    {End::kPortGone, kDeviceErrorText, ui::ControlState::kFailure, kPortGoneWord, "",
     ui::PSWIZB_BACK, kNoContactMessage, FlashOutcome::kCommFailure, -1},
    {End::kRestarted, kDeviceErrorText, ui::ControlState::kFailure, kRestartedWord, "",
     ui::PSWIZB_BACK, nullptr, FlashOutcome::kRestarted, -1},
    {End::kEndedEarly, kDeviceErrorText, ui::ControlState::kFailure, kEndedEarlyWord,
     ", the rest not sent", ui::PSWIZB_BACK, nullptr, FlashOutcome::kEndedEarly, -1},
    {End::kFileFailure, kDeviceErrorText, ui::ControlState::kFailure, kFailedWord, "",
     ui::PSWIZB_BACK, CChooseFile::kOpenErrorText, FlashOutcome::kCommFailure, -1},
    {End::kFileChanged, kDeviceErrorText, ui::ControlState::kFailure, kFailedWord, "",
     ui::PSWIZB_BACK, kFileChangedMessage, FlashOutcome::kCommFailure, -1},
};

const EndRow& RowOf(End end) {
    for (const EndRow& row : kEnds)
        if (row.end == end) return row;
    return kEnds[0];
}

}  // namespace

// One run of the procedure: the conversation's phases in order, each ending
// the run or handing on to the next, and its end.
class CFlashBios::Conversation {
public:
    explicit Conversation(CFlashBios& page)
        : m_page(page), m_report(g_run->end), m_lineWatch(page), m_sheet(page.GetSheet()) {}

    ui::LRESULT Run();

private:
    using Step = std::optional<End>;  // nullopt: the next phase follows

    void Begin();
    Step SwitchOn();
    Step Erase();
    Step Upload();
    Step SendPiece(std::vector<uint8_t>& piece);
    End FinalWait();
    ui::LRESULT Finish(End heard);

    // The end's parts, in Finish's order. The device's last words can still
    // turn a JUMPER into an ERROR.
    End HearLastWords(End end);
    void ShowEnd(const EndRow& row);
    void RecordEnd(End end, const EndRow& row);
    void TellEnd(End end, const EndRow& row);

    // The device's words that end the upload, by what they are.
    Step Heard(int error, int jumper, int prompt, int answer);
    // A JUMPER during the upload: the whole image, or the device giving up.
    End Jumper();
    // Nothing but filler is left of the file.
    bool RestIsFiller();
    End PortEnd() const {
        return g_port && g_port->IsDeviceGone() ? End::kPortGone : End::kPortFailure;
    }
    // A long wait with the time left beside the status.
    int WaitWithHint(const char* pattern, int limit, const char* waitingFor);
    void Working(bool on) {
        if (m_sheet) m_sheet->SetWorking(on);
    }

    CFlashBios& m_page;
    FlashEnd& m_report;
    // Who else opens the port, and whether the line looks like the wrong speed.
    FlashLineWatch m_lineWatch;
    ui::CPropertySheet* m_sheet;
    int32_t m_length = 0;
    int32_t m_bytesSoFar = 0;
    TransmitRecord m_transmit;
    ImageEndWatch m_imageEnd;
    platform::Sha256 m_sentDigest;
};

ui::LRESULT CFlashBios::OnStartFlash(ui::WPARAM /*wParam*/, ui::LPARAM /*lParam*/) {
    Conversation conversation(*this);
    return conversation.Run();
}

ui::LRESULT CFlashBios::Conversation::Run() {
    Begin();
    // Another attempt on a port that went away in an earlier one would only
    // wait for nothing: say so at once.
    if (m_report.Attempt() > 1 && !PortUsable() && !PortSearch::Wanted()) return Finish(PortEnd());
    if (const Step end = SwitchOn()) return Finish(*end);
    if (const Step end = Upload()) return Finish(*end);
    return Finish(FinalWait());
}

void CFlashBios::Conversation::Begin() {
    m_report.Begin();
    if (m_report.Attempt() == 1) {
        m_page.BeginSessionRecord();
    } else {
        // The box and the record keep what the earlier attempts showed; this
        // one starts under its own line.
        m_page.BeginAnotherAttempt(m_report.AttemptLine());
        // Until this attempt ends, a saved log has no end to tell.
        g_run->session.SetClosing("");
    }
    m_page.m_echo.SetBaud(g_baudRate);
    m_page.StartEchoClock();
    m_page.SetRunning(true);
    g_run->outcome = FlashOutcome::kNotStarted;
    if (m_sheet) m_sheet->SetClosingNote("");
}

int CFlashBios::Conversation::WaitWithHint(const char* pattern, int limit, const char* waitingFor) {
    m_page.SetWaitTick([this, waitingFor](int left) {
        const std::string speed = m_lineWatch.SpeedHint();
        m_page.SetWaitHint(WaitTimeLeft(waitingFor, left), speed.empty() ? WaitChecks() : speed);
    });
    const int answer = m_page.WaitForResponse(pattern, limit);
    m_page.SetWaitTick(nullptr);
    m_page.SetWaitHint("", "");
    return answer;
}

// "Please turn on your VELKOR now", Back only; up to 180 s for the prompt or
// the request for the file.
CFlashBios::Conversation::Step CFlashBios::Conversation::SwitchOn() {
    m_page.SetStatusText(kTurnOnText);
    m_page.PostWizButtons(ui::PSWIZB_BACK);
    // No port yet ("Find the VELKOR"): listen on every port until the VELKOR
    // speaks on one; what it said waits in the queue for the wait below.
    const bool portFound = !PortSearch::Wanted() || PortSearch(m_page).Run(kSwitchOnLimitS);
    const int answer = portFound ? WaitWithHint(kSwitchOnAnswers, kSwitchOnLimitS, "to start") : -1;
    if (answer == kPrompt || answer == kFileRequest) m_lineWatch.SpeedConfirmed();
    if (answer == kPrompt) return Erase();
    if (answer == kFileRequest) return std::nullopt;
    if (answer == kPortGone) return End::kPortGone;
    if (g_userCancelled) {
        g_userCancelled = false;
        return End::kCancelled;
    }
    return End::kNoContact;
}

// "Y" answers the prompt; up to 180 s for "FILE" while the device erases.
CFlashBios::Conversation::Step CFlashBios::Conversation::Erase() {
    Working(true);
    m_page.PostWizButtons(0);
    m_page.SetStatusText(kErasingText);
    g_channel->WriteChar('Y');
    // Whatever comes of it, the upload follows: without "FILE" the first
    // piece shows whether anyone is listening. Only a prompt again (it
    // started over) or a port gone end it here.
    const int answer = WaitWithHint(kEraseAnswers, kEraseLimitS, "to erase its flash");
    if (answer == kErasePrompt) return End::kRestarted;
    if (answer == kPortGone) return End::kPortGone;
    return std::nullopt;
}

// The file in pieces of 1024 bytes, one a second.
CFlashBios::Conversation::Step CFlashBios::Conversation::Upload() {
    Working(true);
    m_page.SetStatusText(kUploadingText);
    m_page.PostWizButtons(0);
    // What is sent is what was checked: the length the check read, while the
    // file still has it, and the digest of what was read before the last
    // piece goes.
    const int64_t fileLength = g_run->image.UploadLength(g_flashFile);
    if (fileLength == FirmwareImage::kChanged) return End::kFileChanged;
    if (fileLength < 0 || fileLength > INT32_MAX) return End::kFileFailure;
    m_length = static_cast<int32_t>(fileLength);
    // An attempt after the first reads the file from its start again.
    if (!g_flashFile.SeekToBegin()) return End::kFileFailure;
    if (m_length > 0) {
        m_page.SetProgress(m_length, 0, RunningText(0, m_length));
        m_page.SetOutcome(ui::ControlState::kBusy, kSendingWord);
    }
    std::vector<uint8_t> piece(kPieceBufferBytes);
    while (m_bytesSoFar < m_length) {
        if (const Step end = SendPiece(piece)) return end;
        ui::Sleep(kPauseMs);
        const int answer = m_page.WaitForResponse(kPieceAnswers, kPieceLimitS);
        if (answer == kPortGone) return End::kPortGone;
        if (answer != kStar) {
            if (const Step end = Heard(kPieceError, kPieceJumper, kPiecePrompt, answer)) return end;
            continue;
        }
        // What came with the star is the device's word too: an ERROR or
        // JUMPER already here ends the upload before another piece goes
        // (after the last piece the final wait reads it).
        const int behind = m_page.LookAhead(kFinalAnswers);
        if (behind == kFinalJumper && m_bytesSoFar >= m_length) break;
        if (const Step end = Heard(kFinalError, kFinalJumper, kFinalPrompt, behind)) return end;
    }
    return std::nullopt;
}

// Reads, checks and hands over the next piece, and shows how far the upload is.
CFlashBios::Conversation::Step CFlashBios::Conversation::SendPiece(std::vector<uint8_t>& piece) {
    m_page.PumpWaitingMessages();
    // What came since the last wait ended (while a box or the stop question
    // held this thread) is heard before another piece goes.
    if (const Step end =
            Heard(kFinalError, kFinalJumper, kFinalPrompt, m_page.QueuedAnswer(kFinalAnswers)))
        return end;
    std::fill(piece.begin(), piece.end(), uint8_t{0});
    const int got =
        g_flashFile.Read(piece.data(), FirmwareImage::PieceToRead(m_bytesSoFar, m_length));
    // Stopped: the piece just read is not sent.
    if (g_stopSerial) return End::kStopped;
    // A read error, or the end of a file that shrank since it was measured.
    if (got <= 0) return End::kFileFailure;
    m_sentDigest.Update(piece.data(), static_cast<size_t>(got));
    if (m_bytesSoFar + got >= m_length &&
        !g_run->image.SameDigestAsChecked(m_sentDigest.FinalHex()))
        return End::kFileChanged;
    if (!HandOver(&m_transmit, piece.data(), got)) return PortEnd();
    m_page.NoteSent(piece.data(), static_cast<size_t>(got));
    m_imageEnd.Sent(piece.data(), static_cast<size_t>(got));
    m_bytesSoFar += got;
    char progress[128];
    std::snprintf(progress, sizeof progress, kProgressFormat, static_cast<int>(m_length),
                  static_cast<int>(m_bytesSoFar));
    m_page.SetStatusText(progress);
    m_page.SetProgress(m_length, m_bytesSoFar, RunningText(m_bytesSoFar, m_length));
    return std::nullopt;
}

CFlashBios::Conversation::Step CFlashBios::Conversation::Heard(int error, int jumper, int prompt,
                                                               int answer) {
    if (answer <= 0) return std::nullopt;
    if (answer == error) return End::kDeviceError;
    if (answer == jumper) return Jumper();
    if (answer == prompt) return End::kRestarted;
    return std::nullopt;
}

End CFlashBios::Conversation::Jumper() {
    g_run->session.NoteJumper(m_bytesSoFar, m_length);
    const bool whole = m_bytesSoFar >= m_length || (m_imageEnd.EndRecordSent() && RestIsFiller());
    return whole ? End::kFlashedEarly : End::kEndedEarly;
}

bool CFlashBios::Conversation::RestIsFiller() {
    uint8_t buffer[4096];
    for (int64_t left = m_length - m_bytesSoFar; left > 0;) {
        const int got =
            g_flashFile.Read(buffer, static_cast<uint32_t>(std::min<int64_t>(left, sizeof buffer)));
        if (got <= 0) return false;
        for (int i = 0; i < got; ++i)
            if (!ImageEndWatch::IsFiller(buffer[i])) return false;
        left -= got;
    }
    return true;
}

// After the last piece, up to 45 s for "ERROR" or "JUMPER".
End CFlashBios::Conversation::FinalWait() {
    const int answer = WaitWithHint(kFinalAnswers, kFinalLimitS, "to confirm the flash");
    if (answer == kFinalError) return End::kDeviceError;
    if (answer == kFinalJumper) {
        g_run->session.NoteJumper(m_bytesSoFar, m_length);
        return End::kFlashed;
    }
    if (answer == kFinalPrompt) return End::kRestarted;
    if (answer == kPortGone) return End::kPortGone;
    // Silent end: the status keeps the last progress text. A device that went
    // away, or bytes that never left the port, are no silent end but a
    // failure.
    if (!EverythingLeft(&m_transmit)) return PortEnd();
    return End::kSilentEnd;
}

// Every end goes through here: status, banner, progress bar, buttons, what
// happened and what to do next, then the box, in that order, as its row says.
ui::LRESULT CFlashBios::Conversation::Finish(End heard) {
    const End end = HearLastWords(heard);
    const EndRow& row = RowOf(end);
    ShowEnd(row);
    RecordEnd(end, row);
    TellEnd(end, row);
    return row.result;
}

End CFlashBios::Conversation::HearLastWords(End end) {
    if (end == End::kFlashed || end == End::kFlashedEarly) {
        // The word at once; the end is final, with its buttons, once the
        // device has said all it says behind it: an ERROR there (its verify)
        // makes it a device error. A Cancel meanwhile waits for that.
        m_page.SetStatusText(kFlashedText);
        m_page.m_holdLeaving = true;
        if (m_page.ListenAfterEnd(kAfterEndAnswers, kAfterEndQuietMs, kAfterEndLimitMs))
            end = End::kDeviceError;
        m_page.m_holdLeaving = false;
    } else if (end != End::kStopped && end != End::kCancelled) {
        // The device's last words first (bounded): a script's next press
        // must not cut "...Remove JUMPER" off before "and switch the VELKOR off."
        m_page.FinishDeviceLine(kLastLineQuietMs, kLastLineLimitMs);
    }
    return end;
}

// Status, banner, progress bar and buttons, as the row says.
void CFlashBios::Conversation::ShowEnd(const EndRow& row) {
    m_page.SetRunning(false);
    Working(false);
    if (row.status && m_page.StatusText() != row.status) m_page.SetStatusText(row.status);
    m_page.SetOutcome(row.banner, row.word);
    if (m_page.ProgressShown())
        m_page.SetProgress(m_length, m_bytesSoFar,
                           EndText(m_bytesSoFar, m_length) + row.progressNote);
    if (row.buttons != kKeepButtons) m_page.PostWizButtons(row.buttons);
}

// The end's facts into the run's record, with what happened and what to do
// next beside them on the page.
void CFlashBios::Conversation::RecordEnd(End end, const EndRow& row) {
    m_report.Record(end, m_bytesSoFar, m_length);
    m_page.SetAdvice(m_report.WhatHappened(), m_report.NextStep());
    if (m_sheet) m_sheet->SetClosingNote(m_report.ClosingNote());
    // Beside the status: who opened the port meanwhile, or, when the VELKOR
    // was never understood, that the speed may be wrong.
    std::string note = m_lineWatch.Finish();
    if (note.empty() && end == End::kNoContact) note = m_lineWatch.SpeedHint();
    if (!note.empty()) {
        m_page.SetWaitHint("", note);
        m_page.AppendNote(note);
    }
    g_run->outcome = row.outcome;
    g_run->session.SetOutcome(row.outcome);
    // The next run's port page starts at this adapter.
    if (row.outcome == FlashOutcome::kFlashed) RememberedAdapter::KeepFlashPort();
    // Save log from now on ends as --log would at exit: the end, its next
    // step and the status this end gives.
    g_run->session.SetClosing(m_report.LogLines(ExitStatusOf(row.outcome)));
}

// The row's box, then what the user pressed while the device was still
// talking, then what a stopped flash leaves behind.
void CFlashBios::Conversation::TellEnd(End end, const EndRow& row) {
    if (row.message) ui::AfxMessageBox(row.message, ui::MB_OK, 0);
    // What the user pressed while the device was still talking, in order:
    // the buttons as this end left them decide.
    for (const int asked : std::exchange(m_page.m_leaveAsked, {}))
        ui::PostMessage(m_page.GetSheetHwnd(), ui::WM_COMMAND, static_cast<ui::WPARAM>(asked), 0);
    // The user asked to stop, in a window that closes now: say what the
    // VELKOR is left with before it goes.
    if (end == End::kStopped && m_page.m_stopConfirmed) {
        m_page.m_stopConfirmed = false;
        const std::string left = m_report.ClosingNote();
        ui::AfxMessageBox(left.empty() ? m_report.WhatHappened() : left, ui::MB_OK, 0);
    }
}
