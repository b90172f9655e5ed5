#include "pages/CFlashBios.h"

#include <algorithm>
#include <string>
#include <vector>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/FirmwareImage.h"
#include "pages/FlashLineWatch.h"
#include "pages/PortAdvice.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/comm/PortNames.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/FlashEnd.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

// A new sheet is a new run of the wizard: no attempt has been made in it.
CFlashBios::CFlashBios() : CPropertyPage(res::IDD_FLASHBIOS) {}

CFlashBios::~CFlashBios() = default;

void CFlashBios::DoDataExchange(ui::CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    ui::DDX_Control(pDX, res::IDC_STATUS, m_status);
    ui::DDX_Control(pDX, res::IDC_OUTPUT, m_output);
    ui::DDX_Control(pDX, res::IDC_FLASH_RESULT, m_result);
    ui::DDX_Control(pDX, res::IDC_FLASH_PROGRESS, m_progress);
    ui::DDX_Control(pDX, res::IDC_FLASH_WAIT_HINT, m_waitHint);
    ui::DDX_Control(pDX, res::IDC_FLASH_WAIT_CHECKS, m_waitChecks);
    ui::DDX_Control(pDX, res::IDC_FLASH_ADVICE, m_advice);
}

ui::BOOL CFlashBios::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Nothing to report yet: the bar appears with the upload, the banner at
    // the end.
    m_result.ShowWindow(false);
    m_progress.ShowWindow(false);
    m_waitHint.ShowWindow(false);
    m_waitChecks.ShowWindow(false);
    m_advice.ShowWindow(false);
    m_progressShown = false;
    m_buttonsChosen = false;
    m_buttons = 0;
    // The dispatcher may already be running and reads this at every block.
    PublishFlashPageWnd(GetSafeHwnd());
    g_abortWait = false;
    PostMessage(WM_START_FLASH, 0, 0);
    return ui::TRUE;
}

ui::BOOL CFlashBios::OnSetActive() {
    if (g_run->end.TakeArmedAttempt()) {
        // Another attempt, from the switch-on wait.
        g_abortWait = false;
        PostMessage(WM_START_FLASH, 0, 0);
    } else if (m_buttonsChosen) {
        // Coming back after the procedure started: the buttons on the sheet
        // are whatever the pages in between posted, and the procedure does
        // not run again, so put back the ones it chose.
        PostWizButtons(m_buttons);
    }
    return CPropertyPage::OnSetActive();
}

ui::LRESULT CFlashBios::OnWizardNext() {
    if (m_holdLeaving) {
        m_leaveAsked.push_back(ui::ID_WIZNEXT);
        return -1;
    }
    g_stopSerial = true;
    return 0;
}

ui::LRESULT CFlashBios::OnWizardBack() {
    if (m_holdLeaving) {
        m_leaveAsked.push_back(ui::ID_WIZBACK);
        return -1;
    }
    g_stopSerial = true;
    g_abortWait = true;
    return 0;
}

ui::BOOL CFlashBios::OnQueryCancel() {
    if (m_holdLeaving) {
        m_leaveAsked.push_back(ui::IDCANCEL);
        return ui::FALSE;
    }
    const ui::CPropertySheet* sheet = GetSheet();
    if (g_run->options.askBeforeStopping && sheet && sheet->IsWorking()) {
        // A second Cancel while the question is up answers nothing.
        if (m_askingToStop) return ui::FALSE;
        m_askingToStop = true;
        const int choice =
            ui::AfxChoiceBox(kStopQuestion, ui::MB_ICONEXCLAMATION,
                             {{kStopUpload, "&Stop the upload"}, {kGoOn, "&Go on"}}, kGoOn);
        m_askingToStop = false;
        if (choice != kStopUpload) return ui::FALSE;
        m_stopConfirmed = true;
    }
    g_stopSerial = true;
    g_abortWait = true;
    g_userCancelled = true;
    return ui::TRUE;
}

ui::LRESULT CFlashBios::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message == WM_SERIAL_DATA) return OnSerialData(wParam, lParam);
    if (message == WM_START_FLASH) return OnStartFlash(wParam, lParam);
    if (message == WM_PORT_WATCH) {
        FlashLineWatch::OnPortWatch();
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

ui::LRESULT CFlashBios::OnSerialData(ui::WPARAM wParam, ui::LPARAM lParam) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(wParam);
    const auto count = static_cast<int32_t>(lParam);
    if (!bytes || count <= 0) return 0;
    // The 0 byte behind every block marks where the read ended; the device
    // did not send it, so the matcher never sees it (a 0 byte the device did
    // send is inside the count and stays).
    const int32_t received = bytes[count - 1] == 0 ? count - 1 : count;
    if (received <= 0) return 0;
    // The session log keeps every byte the line gave, as it came: echo and
    // 0 bytes included.
    g_run->session.AppendDevice(bytes, static_cast<size_t>(received));
    m_device.clear();
    // The block came before the line was last seen with nothing on its
    // way: what was not back by then may still be in it, however late it is
    // handled.
    const int64_t lineMs = EchoClockMs();
    m_handedFed = GetReceiveProgress().bytesHandedOver;
    const int64_t now = platform::GetClock().NowMs();
    m_echo.Feed(bytes, static_cast<size_t>(received), now, &m_device, lineMs);
    // Between attempts no wait lets held bytes go in their time: nothing is
    // held then.
    if (!m_running) m_echo.Release(now, true, &m_device);
    TakeDeviceBytes(m_device);
    NoteEcho();
    return 0;
}

void CFlashBios::TakeDeviceBytes(const std::string& text) {
    if (text.empty()) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto count = static_cast<int32_t>(text.size());
    AppendChars(bytes, count);
    // After an attempt has ended nobody reads the queue: a device that talks
    // on to a page left open costs a bounded buffer (what it said last is
    // what a next attempt could want, and that one empties it anyway).
    // Before the first, what it says waits whole for the procedure.
    constexpr int32_t kIdleQueueBytes = 64 * 1024;
    if (m_ended && !m_running && m_charQueue.Count() > kIdleQueueBytes)
        m_charQueue.KeepLast(kIdleQueueBytes);
    FlashLineWatch::Received(bytes, count);
    m_lastByteMs = platform::GetClock().NowMs();
    // The bytes at the caret, which stays at the end: the box shows them in
    // arrival order, line breaks as they came, as plain text. A 0 byte shows
    // nothing. One insertion a block, not a byte: a device that talks at
    // full line speed must not outrun the page.
    m_shown.assign(text);
    std::erase(m_shown, '\0');
    if (m_shown.empty()) return;
    m_output.SetSel(-1, -1);
    m_output.SendMessage(ui::EM_SCROLLCARET);
    m_output.ReplaceSel(m_shown.c_str(), ui::FALSE);
}

void CFlashBios::NoteSent(const uint8_t* bytes, size_t count) {
    // Its bytes leave now: echo of them is expected from now on the process
    // clock, which the echo clock may only trail (they stay expected longer).
    m_echo.Sent(bytes, count, platform::GetClock().NowMs());
}

void CFlashBios::ReleaseEcho(bool all) {
    if (m_echo.Held() == 0) return;
    m_device.clear();
    const int64_t lineMs = EchoClockMs();
    m_echo.Release(platform::GetClock().NowMs(), all, &m_device, lineMs);
    TakeDeviceBytes(m_device);
    NoteEcho();
}

bool CFlashBios::TakeHeldAnswer(const char* pattern) {
    const int first = m_echo.FirstHeld();
    if (first < 0 || !pattern) return false;
    // One-byte alternatives of the pattern only: a word is never taken from
    // what might be the line's echo.
    const std::string text = pattern;
    bool oneByte = false;
    for (size_t begin = 0; begin <= text.size();) {
        const size_t bar = std::min(text.find('|', begin), text.size());
        if (bar - begin == 1 && static_cast<uint8_t>(text[begin]) == first) oneByte = true;
        begin = bar + 1;
    }
    if (!oneByte) return false;
    m_device.clear();
    m_echo.LetFirstGo(platform::GetClock().NowMs(), &m_device);
    TakeDeviceBytes(m_device);
    NoteEcho();
    return true;
}

bool CFlashBios::HeldCouldAnswer(const char* pattern) const {
    const std::string& held = m_echo.HeldBytes();
    if (held.empty() || !pattern) return false;
    const std::string text = pattern;
    for (const char c : held)
        if (c != '|' && text.find(c) != std::string::npos) return true;
    return false;
}

void CFlashBios::NoteEcho() {
    if (!m_echoNoted && m_echo.EchoSeen()) {
        m_echoNoted = true;
        AppendNote(
            "The line gives back what the wizard sends (an echo: a loop-back or half-duplex "
            "adapter, or the radio). The wizard leaves those bytes out here and never takes them "
            "for the VELKOR's answers; the saved log keeps every byte as it came.");
    }
    if (m_echo.ChangedBytes() > m_changedNoted) {
        const bool first = m_changedNoted == 0;
        m_changedNoted = m_echo.ChangedBytes();
        if (first)
            AppendNote(
                "The line changed a byte the wizard sent: what came back differs from what went. "
                "The firmware may reach the VELKOR changed too; check the cable, the adapter and "
                "the speed.");
    }
}

int64_t CFlashBios::WakeAt(int64_t until) const {
    const int64_t due = m_echo.ReleaseDueMs();
    if (due < 0) return until;
    return until < 0 ? due : std::min(until, due);
}

bool CFlashBios::PortHoldsInput() const {
    QueueStatus status{};
    return g_port && !g_port->IsDeviceGone() && g_port->GetQueueStatus(&status, 1) &&
           status.rxCount > 0;
}

bool CFlashBios::LineSettled() const {
    const ReceiveProgress progress = GetReceiveProgress();
    return !progress.InTransit() && progress.bytesHandedOver <= m_handedFed && !PortHoldsInput();
}

int64_t CFlashBios::EchoClockMs() {
    const int64_t now = platform::GetClock().NowMs();
    if (m_echoClockMs < 0 || (now > m_echoClockMs && LineSettled())) m_echoClockMs = now;
    return m_echoClockMs;
}

void CFlashBios::StartEchoClock() {
    m_handedFed = std::max(m_handedFed, GetReceiveProgress().bytesHandedOver);
    m_echoClockMs = -1;
    EchoClockMs();
}

bool CFlashBios::PortGone() const {
    return g_port && g_port->IsDeviceGone() && !GetReceiveProgress().InTransit();
}

void CFlashBios::AppendChars(const uint8_t* bytes, int32_t count) {
    m_charQueue.Append(bytes, count);
}

uint8_t CFlashBios::PopChar() {
    PumpWaitingMessages();
    return m_charQueue.Pop();
}

void CFlashBios::ClearQueue() { m_charQueue.Clear(); }

void CFlashBios::PumpWaitingMessages() {
    // The echo clock catches up each pass that finds the line with nothing
    // on its way, before what is waiting is handed over (once a millisecond:
    // a pass per byte read would look at the port as often).
    const int64_t now = platform::GetClock().NowMs();
    if (now != m_echoLookedMs) {
        m_echoLookedMs = now;
        EchoClockMs();
    }
    ReleaseEcho(false);
    ui::MSG msg;
    // A waiting WM_QUIT is left for the loop it belongs to: pumping it would
    // only post it again, and this loop would never end.
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE) && msg.message != ui::WM_QUIT) {
        if (ui::CWinApp* app = ui::AfxGetApp()) {
            app->PumpMessage();
        } else if (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
            ui::DispatchMessage(&msg);
        }
    }
}

std::string CFlashBios::SessionLog() const {
    const SessionRecord& record = g_run->session;
    return record.Begun() ? record.Text() : std::string();
}

void CFlashBios::BeginSessionRecord() {
    SessionRecord* record = &g_run->session;
    record->Begin(LogFacts());
    m_output.SetLogSource(ui::Control::LogSource{
        [record] { return record->Header(); },
        [record](const ui::Control::LogSink& sink) { return record->WriteTo(sink); }});
}

void CFlashBios::SetStatusText(const std::string& text) { m_status.SetWindowText(text); }

void CFlashBios::AppendNote(const std::string& text) {
    const std::string line = "\r\n[velkor-flash] " + text + "\r\n";
    g_run->session.AppendNote(line);
    m_output.SetSel(-1, -1);
    m_output.ReplaceSel(line.c_str(), ui::FALSE);
    m_output.SendMessage(ui::EM_SCROLLCARET);
}

void CFlashBios::PostWizButtons(ui::LPARAM mask) {
    m_buttonsChosen = true;
    m_buttons = mask;
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, mask);
}

void CFlashBios::SetOutcome(ui::ControlState state, const std::string& heading) {
    m_result.SetWindowText(heading);
    m_result.SetState(state);
    m_result.ShowWindow(state != ui::ControlState::kNeutral);
    // The bar carries the same outcome, so its colour agrees with the banner.
    m_progress.SetState(state);
}

void CFlashBios::SetWaitHint(const std::string& timeLeft, const std::string& checks) {
    for (auto [control, text] : {std::pair{&m_waitHint, &timeLeft}, {&m_waitChecks, &checks}}) {
        const ui::Control* c = control->Get();
        const bool shown = c && c->IsVisible();
        if (*text == control->GetWindowText() && shown == !text->empty()) continue;
        control->SetWindowText(*text);
        control->ShowWindow(!text->empty());
    }
}

void CFlashBios::SetProgress(int32_t total, int32_t done, const std::string& text) {
    if (!m_progressShown || m_progress.Get() == nullptr ||
        m_progress.Get()->ProgressUpper() != total)
        m_progress.SetRange32(0, total);
    m_progress.SetPos(done);
    m_progress.SetWindowText(text);
    if (!m_progressShown) {
        m_progressShown = true;
        m_progress.ShowWindow(true);
    }
}

void CFlashBios::SetAdvice(const std::string& whatHappened, const std::string& nextStep) {
    std::string text = whatHappened;
    if (!nextStep.empty()) text += (text.empty() ? "" : "\r\n\r\n") + nextStep;
    m_advice.SetWindowText(text);
    m_advice.ShowWindow(!text.empty());
}

void CFlashBios::FinishDeviceLine(int64_t quietMs, int64_t limitMs) {
    platform::Clock& clock = platform::GetClock();
    const int64_t limit = clock.NowMs() + limitMs;
    for (;;) {
        PumpWaitingMessages();
        const int last = g_run->session.LastByte();
        if (last < 0 || last == '\n' || last == '\r') return;
        const int64_t now = clock.NowMs();
        if (now >= limit || now - m_lastByteMs >= quietMs) return;
        ui::WaitMessageUntil(WakeAt(std::min(limit, m_lastByteMs + quietMs)));
    }
}

void CFlashBios::BeginAnotherAttempt(const std::string& line) {
    SetOutcome(ui::ControlState::kNeutral, "");
    m_progress.ShowWindow(false);
    m_progressShown = false;
    SetAdvice("", "");
    SetWaitHint("", "");
    ClearQueue();
    // Nothing sent in an earlier attempt comes back in this one.
    m_echo.Reset();
    g_run->session.AppendNote(line);
    m_output.SetSel(-1, -1);
    m_output.SendMessage(ui::EM_SCROLLCARET);
    m_output.ReplaceSel(line.c_str(), ui::FALSE);
}

namespace {

std::string PortLine() {
    if (!g_port || !g_run || !g_run->port.IsOpen()) return "(no port open)";
    const RunPort& port = g_run->port;
    const std::string label = "COM" + std::to_string(port.number);
    if (port.listed)
        return label + ", " + (port.description.empty() ? port.listed->path : port.description);
    return label + (!port.device.empty() ? ", " + port.device
                                         : std::string(" (no device has this number now)"));
}

}  // namespace

SessionRecord::Facts CFlashBios::LogFacts() {
    SessionRecord::Facts facts;
    facts.portLine = PortLine();
    facts.baud = g_baudRate;
    facts.filePath = g_flashFile.GetFilePath();
    facts.fileLength = g_flashFile.GetLength();
    facts.notes = PortAdvice::ModemManagerLogLineForOpenPort();
    return facts;
}
