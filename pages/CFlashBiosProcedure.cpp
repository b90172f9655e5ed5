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
// Where the old procedure would report a broken upload as done, this one
// says it failed, shows "Error with flash bios in VELKOR" and leaves only
// Back (Next leads to the page that says the update succeeded):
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
#include "app/Globals.h"
#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"

namespace {

constexpr int kPieceBytes = 1024;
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

enum class Fault { kPort, kFile };

// "about 3 s left", "about 2 min 8 s left": the time a piece takes is the
// procedure's own pause plus the device's prompt star, about a second.
std::string TimeLeft(int32_t bytesLeft) {
    const int64_t seconds = (static_cast<int64_t>(bytesLeft) + kPieceBytes - 1) / kPieceBytes;
    std::string text = "about ";
    if (seconds >= 60) {
        text += std::to_string(seconds / 60) + " min";
        if (seconds % 60) text += " " + std::to_string(seconds % 60) + " s";
    } else {
        text += std::to_string(seconds) + " s";
    }
    return text + " left";
}

std::string Figures(int32_t done, int32_t total) {
    return std::to_string(done) + " of " + std::to_string(total) + " bytes";
}

// While the upload runs.
std::string RunningText(int32_t done, int32_t total) {
    if (done >= total) return Figures(done, total) + " sent, waiting for the VELKOR";
    return Figures(done, total) + ", " + TimeLeft(total - done);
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

}  // namespace

ui::LRESULT CFlashBios::OnStartFlash(ui::WPARAM /*wParam*/, ui::LPARAM /*lParam*/) {
    m_output.SetLogHeader(BuildLogHeader());
    int32_t length = 0;
    int32_t bytesSoFar = 0;
    // The progress bar's last word, when it is up.
    auto endProgress = [this, &length, &bytesSoFar](const std::string& text) {
        if (ProgressShown()) SetProgress(length, bytesSoFar, text);
    };

    // A broken upload: say so, and leave only Back.
    auto fail = [&](Fault fault) -> ui::LRESULT {
        SetStatusText(kDeviceErrorText);
        SetOutcome(ui::ControlState::Failure, kFailedWord);
        endProgress(EndText(bytesSoFar, length));
        PostWizButtons(ui::PSWIZB_BACK);
        ui::AfxMessageBox(fault == Fault::kFile ? CChooseFile::kOpenErrorText : kNoContactMessage,
                          ui::MB_OK, 0);
        return -1;
    };

    // Switch-on.
    SetStatusText(kTurnOnText);
    PostWizButtons(ui::PSWIZB_BACK);
    int answer = WaitForResponse("N)|FILE", kSwitchOnLimitS);
    if (answer == 1) {
        PostWizButtons(0);
        SetStatusText(kErasingText);
        g_channel->WriteChar('Y');
        // Whatever comes of it, the upload follows: without "FILE" the first
        // piece shows whether anyone is listening.
        WaitForResponse("FILE", kEraseLimitS);
    } else if (answer != 2) {
        if (g_userCancelled) {
            g_userCancelled = false;
            SetOutcome(ui::ControlState::Stopped, kCancelledWord);
            ui::AfxMessageBox(kCancelledMessage, ui::MB_OK, 0);
        } else {
            SetOutcome(ui::ControlState::Failure, kNoContactWord);
            ui::AfxMessageBox(kNoContactMessage, ui::MB_OK, 0);
        }
        return -1;
    }

    // Upload.
    SetStatusText(kUploadingText);
    PostWizButtons(0);
    const int64_t fileLength = g_flashFile.GetLength();
    if (fileLength < 0 || fileLength > INT32_MAX) return fail(Fault::kFile);
    length = static_cast<int32_t>(fileLength);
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
        if (g_stopSerial) {  // stopped: the piece just read is not sent
            SetOutcome(ui::ControlState::Stopped, kStoppedWord);
            endProgress(EndText(bytesSoFar, length));
            return -1;
        }
        // A read error, or the end of a file that shrank since it was measured.
        if (got <= 0) return fail(Fault::kFile);
        if (!HandOver(&transmit, piece.data(), got)) return fail(Fault::kPort);
        bytesSoFar += got;
        std::snprintf(progress, sizeof progress, kProgressFormat, static_cast<int>(length),
                      static_cast<int>(bytesSoFar));
        SetStatusText(progress);
        SetProgress(length, bytesSoFar, RunningText(bytesSoFar, length));
        ui::Sleep(kPauseMs);
        answer = WaitForResponse("*|ERROR|JUMPER", kPieceLimitS);
        if (answer == 2) {
            SetStatusText(kDeviceErrorText);
            SetOutcome(ui::ControlState::Failure, kDeviceErrorWord);
            endProgress(EndText(bytesSoFar, length));
            PostWizButtons(ui::PSWIZB_BACK);
            return -1;
        }
        if (answer == 3) {
            SetStatusText(kFlashedText);
            SetOutcome(ui::ControlState::Success, kFlashedWord);
            endProgress(EndText(bytesSoFar, length));
            PostWizButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
            return 0;
        }
    }

    // Final wait.
    answer = WaitForResponse("ERROR|JUMPER", kFinalLimitS);
    if (answer == 1) {
        SetStatusText(kDeviceErrorText);
        SetOutcome(ui::ControlState::Failure, kDeviceErrorWord);
        endProgress(EndText(bytesSoFar, length));
        PostWizButtons(ui::PSWIZB_BACK);
        return -1;
    }
    if (answer == 2) {
        SetStatusText(kFlashedText);
        SetOutcome(ui::ControlState::Success, kFlashedWord);
        endProgress(EndText(bytesSoFar, length));
        PostWizButtons(ui::PSWIZB_NEXT);
        return 0;
    }
    // Silent end: the status keeps the last progress text. A device that went
    // away, or bytes that never left the port, are no silent end but a
    // failure.
    if (!EverythingLeft(&transmit)) return fail(Fault::kPort);
    // Everything went, but nothing said the device took it.
    SetOutcome(ui::ControlState::Warning, kIncompleteWord);
    endProgress(EndText(bytesSoFar, length) + ", not confirmed by the VELKOR");
    PostWizButtons(ui::PSWIZB_NEXT);
    return 0;
}
