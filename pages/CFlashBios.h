// The flash page: the fifth page of the wizard, where the firmware update
// runs. It shows every byte the device sends in its output box, keeps the
// same bytes in its CharQueue for the response matcher, and turns Next, Back
// and Cancel into the flags that stop the receive workers, the matcher and
// the upload.
//
// Principles of operation:
//  - Received blocks arrive as WM_SERIAL_DATA, sent by the dispatcher, and
//    are handled only while this thread takes messages: inside
//    PumpWaitingMessages, a message box or the wizard's own loop. So while
//    the procedure runs, the CharQueue and the flags change only inside its
//    pumps, never in the middle of one of its steps.
//  - OnInitDialog posts WM_START_FLASH to the page; its handler, OnStartFlash,
//    is the flashing procedure (CFlashBiosProcedure.cpp). It runs once per
//    run of the wizard, since the page's window is made once.
//  - Below the status text the page shows how the upload goes (a progress
//    bar: bytes so far of the file size, and the time left) and, once the
//    procedure has ended, how it ended (a banner: an icon and a word). They
//    only add to what the status text and the buttons say.
//  - The session record (SessionRecord) holds the log: its header (program,
//    port, speed, file and its SHA-256) and every byte the device sent. The
//    output box's copy and save read it, so they stay whole and exact
//    whatever the box itself keeps.
//  - WaitForResponse (CFlashBiosMatcher.cpp) reads the CharQueue oldest
//    first and recognises one of up to ten alternatives wherever it stands
//    in the stream, within a limit in whole seconds of the process clock,
//    however the line cut the answer into reads or packed it with others.
//    What is queued behind a recognised answer stays for the next wait, and
//    an answer a wait's limit cut through goes back to the queue for it.
//    Back and Cancel end it at once. It blocks while nothing can change,
//    until a message arrives or the next whole second begins.
//  - The page keeps the buttons the procedure last set: when the user comes
//    back to it after the procedure has run, they are what its end left
//    (Back only after a failure), never the mask another page posted.
//  - Trying again: after an end that is not a confirmed flash, the
//    instructions page's Next arms another attempt (FlashEnd), and the page
//    runs the procedure again from the switch-on wait when it is shown. The
//    output box keeps every attempt, each after the first under its own line.
//  - Each end says beside the status what happened and what to do next
//    (FlashEnd's words, the same in every front end).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pages/CharQueue.h"
#include "pages/EchoFilter.h"
#include "pages/SessionRecord.h"
#include "platform/ui/CPropertyPage.h"
#include "platform/ui/ControlWrappers.h"

class CFlashBios : public ui::CPropertyPage {
public:
    CFlashBios();
    ~CFlashBios() override;

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    // Cancel. In a window, while the wizard works with the device, it asks
    // first (kStopQuestion, Go on the default); see RunOptions.
    ui::BOOL OnQueryCancel() override;

    static constexpr const char* kStopQuestion =
        "Stop the upload?\n\nThe VELKOR's flash will be incomplete: it will not start "
        "again until it has been flashed. To stop anyway, switch it off afterwards, fit J12 and "
        "flash again.";
    static constexpr int kStopUpload = 10;  // neither IDOK nor IDCANCEL: Esc is Go on
    static constexpr int kGoOn = 11;
    ui::BOOL OnSetActive() override;
    ui::LRESULT OnWizardBack() override;
    ui::LRESULT OnWizardNext() override;
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;

    // WM_SERIAL_DATA: wParam points to the bytes, lParam is their count (the
    // block's trailing 0 byte included). Every byte the line gave goes to the
    // session record as it came (the block's own trailing 0 does not); what
    // the device said, the wizard's own bytes echoed by the line taken out
    // (EchoFilter), goes to the CharQueue and is shown in the output box; a
    // 0 byte shows nothing.
    ui::LRESULT OnSerialData(ui::WPARAM wParam, ui::LPARAM lParam);
    // WM_START_FLASH: the flashing procedure. 0 after success or a silent
    // end, -1 after a failure or a stop.
    ui::LRESULT OnStartFlash(ui::WPARAM wParam, ui::LPARAM lParam);

    // The CharQueue.
    void AppendChars(const uint8_t* bytes, int32_t count);
    // Lets waiting messages through first; 0 when the queue is empty.
    uint8_t PopChar();
    void ClearQueue();
    int32_t QueueCount() const { return m_charQueue.Count(); }

    // Handles every message that is waiting for this thread, sent ones
    // included, and returns when none is left.
    void PumpWaitingMessages();

    // 1 to 10: the alternative of `pattern` ("A|B|...") recognised first;
    // -1: the limit (seconds) passed; -3: g_abortWait was found set (Back or
    // Cancel) before an answer was recognised; kPortGone: the port went away
    // and everything it gave before has been read. Whatever arrived before
    // the wait decides is read first, also when its limit passed meanwhile
    // (a message box or the stop question was open).
    static constexpr int kPortGone = -4;
    int WaitForResponse(const char* pattern, int limit);
    // Which alternative of `pattern` the queued bytes hold first, 0 when
    // none; they stay queued.
    int QueuedAnswer(const char* pattern) const;
    // The wizard wrote these bytes to the port: their echo, if the line
    // gives them back, is not the device's.
    void NoteSent(const uint8_t* bytes, size_t count);
    // Which alternative of `pattern` the bytes received so far hold first, 0
    // when none, once nothing the device sent is on its way to the page any
    // more and the line has been quiet for a moment (at most half a second);
    // the queue stays as it is, for the next wait to read.
    int LookAhead(const char* pattern);
    // Called by WaitForResponse once for every whole second of a wait, with
    // the seconds left of its limit; empty: nobody is told.
    void SetWaitTick(std::function<void(int secondsLeft)> tick) { m_waitTick = std::move(tick); }

    // For the flashing procedure.
    void SetStatusText(const std::string& text);
    // The wizard's own line among the device's output, in the box and the
    // log alike (never in the CharQueue).
    void AppendNote(const std::string& text);
    std::string StatusText() const { return m_status.GetWindowText(); }
    std::string OutputText() const { return m_output.GetWindowText(); }
    // Posts PSM_SETWIZBUTTONS with the mask (PSWIZB_*) to the sheet, and
    // keeps it for when the page is shown again.
    void PostWizButtons(ui::LPARAM mask);
    // The banner: the outcome and its word.
    void SetOutcome(ui::ControlState state, const std::string& heading);
    // The line beside the status that says what the page waits for, how long
    // it will wait and what to check; empty text hides it.
    // Two lines: the time left, which changes every second, and what to
    // check, which does not (a terminal's plain-line log prints it once).
    void SetWaitHint(const std::string& timeLeft, const std::string& checks);
    // The progress bar, shown from the first call on: done of total bytes,
    // and what to say beside them.
    void SetProgress(int32_t total, int32_t done, const std::string& text);
    // What happened and what to do next, beside the status once an attempt
    // has ended; empty texts hide it.
    void SetAdvice(const std::string& whatHappened, const std::string& nextStep);
    std::string AdviceText() const { return m_advice.GetWindowText(); }
    // After an end: lets the device finish the line it is saying (its last
    // words, e.g. "... and switch the VELKOR off.") before the wizard moves
    // on: returns once that line has ended, the line has been quiet for
    // quietMs, or limitMs have passed (process clock).
    void FinishDeviceLine(int64_t quietMs, int64_t limitMs);
    // After the VELKOR said it is done: listens until the line has been
    // quiet for quietMs (at most limitMs) for what it says behind it; the
    // alternative of `pattern` heard first, 0 when none.
    int ListenAfterEnd(const char* pattern, int64_t quietMs, int64_t limitMs);
    // A new attempt on the same page: the end's banner, bar and advice go,
    // the CharQueue empties (nothing said in an earlier attempt answers this
    // one), and the output box gets the attempt's line.
    void BeginAnotherAttempt(const std::string& line);
    bool ProgressShown() const { return m_progressShown; }
    // The procedure runs (from its start to its end): the CharQueue is read.
    void SetRunning(bool running) {
        if (m_running && !running) m_ended = true;
        m_running = running;
        if (!running) ReleaseEcho(true);
    }
    // What the log header of a flash started now says: the port (number,
    // path, description), the speed, the firmware file's name and size.
    static SessionRecord::Facts LogFacts();
    // The session log as "Save log..." and --log write it: the record's
    // header and every byte the device sent; empty before a flash began.
    std::string SessionLog() const;

protected:
    ui::CStatic m_status;          // control 1006
    ui::CEdit m_output;            // control 1003
    ui::CStatic m_result;          // control 1011, the banner
    ui::CProgressCtrl m_progress;  // control 1010
    ui::CStatic m_waitHint;        // control 1022
    ui::CStatic m_waitChecks;      // control 1023
    ui::CStatic m_advice;          // control 1024
    CharQueue m_charQueue;
    bool m_progressShown = false;
    bool m_buttonsChosen = false;  // the procedure has set the buttons
    bool m_askingToStop = false;   // the stop question is up
    bool m_stopConfirmed = false;  // the user answered it with Stop
    // The flash looks done but the device may still say more: Back, Next
    // and Cancel pressed meanwhile are held, in order, until it has.
    bool m_holdLeaving = false;
    std::vector<int> m_leaveAsked;
    ui::LPARAM m_buttons = 0;  // the mask the procedure set last
    std::function<void(int)> m_waitTick;

private:
    // One run of the flashing procedure (CFlashBiosProcedure.cpp).
    class Conversation;
    // The steps of WaitForResponse (CFlashBiosMatcher.cpp). The first phase
    // waits for the first character and gives 0 once bytes are queued; the
    // second reads and matches them until an answer is recognised, the limit
    // passes or the user leaves the wait.
    struct Wait;
    int AwaitFirstByte(Wait& wait);
    int ReadAnswer(Wait& wait);
    // The limit has passed: reads what is queued and puts back in front of
    // the queue the beginning of an answer it cut through.
    int ReadAfterLimit(Wait& wait);
    // Feeds at most `take` queued bytes to the wait's scanner: the answer
    // they complete, 0 when none.
    int Scan(Wait& wait, int32_t take);
    // Tells m_waitTick of a whole second of the wait that it has not heard of.
    void TellSecond(Wait& wait, int64_t now);
    // A new session record for this flash; the output box's log is its.
    void BeginSessionRecord();
    // The device's own bytes, as the echo filter lets them go: to the
    // CharQueue, the line watch and the output box.
    void TakeDeviceBytes(const std::string& text);
    // Held bytes of the echo filter whose time has come (all with `all`).
    void ReleaseEcho(bool all);
    // A wait for `pattern` has nothing queued: when the echo filter holds a
    // one-byte answer of it first (a star), it goes to the queue at once.
    bool TakeHeldAnswer(const char* pattern);
    // The echo filter holds a byte that is part of an alternative of `pattern`.
    bool HeldCouldAnswer(const char* pattern) const;
    // What the line's echo showed so far, said once each in the box and log.
    void NoteEcho();
    // The deadline a wait blocks to: `until`, or sooner when the echo
    // filter has bytes to let go.
    int64_t WakeAt(int64_t until) const;
    // The port went away and nothing it gave is still on its way.
    bool PortGone() const;
    // The port's own input queue holds bytes the reader has not taken yet.
    bool PortHoldsInput() const;
    // Every byte the line has given so far has been handled here: none in
    // the port's queue, with the reader, queued or being handed over.
    bool LineSettled() const;
    // The last moment the line was seen with nothing on its way to this
    // page (the process clock while it has nothing, standing still while it
    // has): the echo filter judges by it what is late. Echo that came in time
    // and waits behind a stalled reader, a page held by a dialog or a machine
    // that slept is still echo when it is handled, however late.
    int64_t EchoClockMs();
    // The echo filter starts a new attempt at the line as it is now.
    void StartEchoClock();
    EchoFilter m_echo;
    int64_t m_echoClockMs = -1;
    int64_t m_echoLookedMs = -1;  // when a pass last looked at the line for it
    uint64_t m_handedFed = 0;     // the receive workers' hand-over count, as handled here
    std::string m_device;         // the device's bytes of the block being handled
    bool m_running = false;
    bool m_ended = false;  // an attempt has ended: nobody reads the queue until the next
    bool m_echoNoted = false;
    uint64_t m_changedNoted = 0;
    std::string m_shown;       // a block as the output box gets it, kept for its capacity
    int64_t m_lastByteMs = 0;  // when the device's last byte arrived (process clock)
};
