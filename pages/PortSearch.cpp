/*
 * Finds the port the VELKOR is on by listening on every port that can be opened until its start-up
 * prompt appears. Run drives it on the interface thread: the workers' messages wake its loop, Look
 * collects and scans their bytes, and a prompt leads to Found, or to Choose when several ports
 * have one. Found closes the other ports, makes the chosen one the shared port, replays what was
 * heard and only then starts the normal receive thread. The other ways out close all the ports, so
 * g_port is set only after a success.
 */
#include "pages/PortSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/AnswerScanner.h"
#include "pages/CCommPort.h"
#include "pages/CFlashBios.h"
#include "pages/FlashLineWatch.h"
#include "pages/PortAdvice.h"
#include "pages/PortListener.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "pages/SpeedCheck.h"
#include "platform/comm/CommTypes.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortNames.h"
#include "platform/thread/CWinThread.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "receive/CSerialThread.h"
#include "receive/ReceiveBlock.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

namespace {

// What the switch-on wait waits for, as the procedure's own wait does.
constexpr const char* kStartAnswers = "N)|FILE";

std::string Label(int number, const std::string& device) {
    std::string text = "COM" + std::to_string(number);
    if (!device.empty()) text += " (" + device + ")";
    return text;
}

// "COM1 (/dev/ttyS0)", "COM1 (...) and COM3 (...)", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
    // The last separator is the one before the final item, so two items get only \" and \", and a
    // single item gets none.
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// "2 min 55 s", "40 s".
std::string Duration(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return std::to_string(seconds) + " s";
    std::string text = std::to_string(seconds / 60) + " min";
    if (seconds % 60) text += " " + std::to_string(seconds % 60) + " s";
    return text;
}

// The start of the following second in milliseconds: second 41 gives 42000.
int64_t NextSecondMs(int64_t second) { return (second + 1) * 1000; }

}  // namespace

// One listened port with everything learned about it. It lives behind a pointer and must not move,
// because the listener's worker uses the listener by address and Run keeps raw pointers to
// candidates between passes. The callback runs on that worker, so it only posts a message; the
// message carries no data and merely wakes Run's loop, which then asks the listeners itself.
struct PortSearch::Candidate {
    Candidate(const platform::comm::PortInfo& port, ui::HWND page)
        : info(port),
          listener(port.number, [page] { ui::PostMessage(page, WM_PORT_SEARCH, 0, 0); }),
          scanner(kStartAnswers) {}

    std::string Name() const { return Label(info.number, listener.Device()); }

    platform::comm::PortInfo info;
    PortListener listener;
    AnswerScanner scanner;
    SpeedCheck speed;
    std::string heard;  // for the hand-over
    uint64_t dropped = 0;
    int64_t lastBytesMs = -1;
    bool prompted = false;
    bool gone = false;
};

void PortSearch::SetWanted(bool wanted) {
    if (g_run) g_run->findThePort = wanted;
}

// An already shared port rules the search out, since Found would overwrite g_port.
bool PortSearch::Wanted() { return g_run && g_run->findThePort && !g_port; }

PortSearch::PortSearch(CFlashBios& page) : m_page(page) {}

PortSearch::~PortSearch() { CloseAll(nullptr); }

// Sorts the listed ports into those listened on (m_ports) and those left alone (m_skipped, with
// the reason). One port's failure does not stop the others from being tried.
void PortSearch::OpenCandidates() {
    std::vector<std::string> seen;
    const ui::HWND page = m_page.GetSafeHwnd();
    for (const platform::comm::PortInfo& port : platform::comm::ListPorts(CCommPort::kLastPort)) {
        // Two numbers for one device (a link to a listed port) are one port.
        const std::string canonical = platform::comm::CanonicalPath(port.path);
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        // Remembered before the open is tried, so a second number for a held or failing device is
        // neither tried nor reported again.
        seen.push_back(canonical);
        auto candidate = std::make_unique<Candidate>(port, page);
        std::string why;
        switch (candidate->listener.Open(g_baudRate, &why)) {
            case PortListener::Opened::kListening:
                m_ports.push_back(std::move(candidate));
                break;
            case PortListener::Opened::kHeld: {
                // Named the way the port page names the holder, from the
                // refusal itself: the port is not tried again.
                const platform::comm::OpenFailure failure =
                    platform::comm::ExplainOpenFailure(port.number, candidate->listener.Cause());
                std::string reason = PortAdvice::OpenFailureReason(failure);
                if (reason.empty()) reason = "in use by another program";
                m_skipped.push_back(Label(port.number, port.path) + ", " + reason);
                break;
            }
            case PortListener::Opened::kFailed:
                m_skipped.push_back(Label(port.number, port.path) + ", " + why);
                break;
        }
    }
}

// Built anew at each call, so a port that has gone away drops out of the list, while the skipped
// ones stay in it.
std::string PortSearch::Listening() const {
    std::vector<std::string> names;
    for (const auto& c : m_ports)
        if (!c->gone) names.push_back(c->Name());
    std::string text;
    if (names.empty()) {
        text = "There is no serial port the wizard could listen on.";
    } else {
        text = "Listening for the VELKOR on " + Listed(names) + " at " +
               std::to_string(g_baudRate) +
               " bit/s; nothing is sent to a port before the VELKOR has spoken on it.";
    }
    if (!m_skipped.empty()) text += " Left alone: " + Listed(m_skipped) + ".";
    return text;
}

std::string PortSearch::Garbled() const {
    std::string text;
    for (const auto& c : m_ports) {
        // A port whose prompt was recognised is evidently read at the right speed, whatever the
        // check made of earlier bytes.
        if (c->prompted || !c->speed.LooksWrong()) continue;
        text += (text.empty() ? "" : "\n") + c->Name() + ": " +
                PortAdvice::WrongSpeedText(g_baudRate, c->speed.SawFramingErrors());
    }
    return text;
}

std::string PortSearch::Checks() const {
    const std::string garbled = Garbled();
    return Listening() + (garbled.empty() ? "" : "\n" + garbled);
}

// Takes the new bytes of each port still present and returns all those whose prompt has been seen,
// not just the new ones. The prompted flag is kept, so a port is returned on every later look
// until it goes away; Run relies on this while it waits for a possible second prompt.
std::vector<PortSearch::Candidate*> PortSearch::Look(int64_t nowMs) {
    std::vector<Candidate*> prompted;
    for (const auto& c : m_ports) {
        if (c->gone) continue;
        // Taken before Gone() is asked, so the last bytes read from a device that was pulled still
        // count in the checks.
        const std::string bytes = c->listener.TakeNew();
        if (!bytes.empty()) {
            c->lastBytesMs = nowMs;
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            c->speed.Feed(data, static_cast<int32_t>(bytes.size()));
            if (c->listener.FramingErrors()) c->speed.FramingErrors();
            // The scanner belongs to the port and is fed byte by byte across looks, so a prompt
            // need not arrive in one read. After a match it is not fed again.
            for (const uint8_t byte : bytes)
                if (!c->prompted && c->scanner.Feed(byte)) c->prompted = true;
            c->heard += bytes;
            // Only the newest kKeptBytes are kept for the replay. With 100 bytes too many, the
            // oldest 100 are erased and dropped grows by 100, which Found mentions in its note.
            if (c->heard.size() > kKeptBytes) {
                const size_t cut = c->heard.size() - kKeptBytes;
                c->heard.erase(0, cut);
                c->dropped += cut;
            }
        }
        // A port that goes away after its prompt is not returned either, so it can no longer be
        // chosen.
        if (c->listener.Gone()) {
            // An adapter pulled while it was listened on: nothing to put back.
            c->gone = true;
            c->listener.Close();
            continue;
        }
        if (c->prompted) prompted.push_back(c.get());
    }
    return prompted;
}

// With nullptr every port is closed. Ports closed earlier may be closed again, as
// PortListener::Close allows for that.
void PortSearch::CloseAll(Candidate* except) {
    for (const auto& c : m_ports)
        if (c.get() != except) c->listener.Close();
}

// Ends the search without a port: all are closed before the reason is shown, as hint and as note.
void PortSearch::Refuse(const std::string& why) {
    CloseAll(nullptr);
    m_page.SetWaitHint("", why);
    m_page.AppendNote(why);
}

// Turns the listened port into the port of this run. The order matters: the worker is stopped
// before its last bytes are collected, the port is shared before anything that works on the open
// port, and the stored bytes are replayed before the receive thread can deliver newer ones.
bool PortSearch::Found(Candidate* chosen) {
    m_chosenAt = std::chrono::steady_clock::now();
    CloseAll(chosen);
    PortObjects objects = chosen->listener.Keep();
    // What came after the last look and before the worker stopped is the
    // VELKOR's too.
    chosen->heard += chosen->listener.TakeNew();
    objects.MakeShared(RunPort::Of(chosen->info.number));

    m_page.AppendNote("The VELKOR spoke on " + chosen->Name() +
                      ": the flash goes on there. The other ports are closed again, as they "
                      "were." +
                      (chosen->dropped ? " (The first " + std::to_string(chosen->dropped) +
                                             " bytes it sent before its prompt are not shown.)"
                                       : std::string()));
    g_run->session.UpdateFacts(CFlashBios::LogFacts());
    FlashLineWatch::WatchOpenPort();
    m_page.SetWaitHint("", "");

    // Everything heard, as the receive workers would have handed it over.
    std::vector<uint8_t> block(ReceiveBlock::kMaxBytes + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(chosen->heard.data());
    // Cuts the text into blocks of at most kMaxBytes: twice kMaxBytes plus 10 bytes makes two full
    // blocks and one of 10. The buffer is reused, and the zero written behind the data is counted
    // in the length passed on, hence n + 1.
    for (size_t at = 0; at < chosen->heard.size(); at += ReceiveBlock::kMaxBytes) {
        const size_t n =
            std::min(chosen->heard.size() - at, static_cast<size_t>(ReceiveBlock::kMaxBytes));
        std::copy(bytes + at, bytes + at + n, block.begin());
        block[n] = 0;
        m_page.OnSerialData(reinterpret_cast<ui::WPARAM>(block.data()),
                            static_cast<ui::LPARAM>(n + 1));
    }
    // From here on the port is read as one chosen by number.
    g_port->SetEventMask(platform::comm::EV_RXCHAR);
    // Started last: from here on this thread reads the port, and the page has already had
    // everything that came earlier.
    g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    return true;
}

// Settles the case of several prompts. Nothing is guessed: without a user, or without a clear
// answer, all the ports are closed and the search fails.
bool PortSearch::Choose(const std::vector<Candidate*>& prompted) {
    std::vector<std::string> names;
    for (const Candidate* c : prompted) names.push_back(c->Name());
    const std::string both = Listed(names);
    if (g_run->options.yes) {
        Refuse("The VELKOR's start-up prompt came on " + both +
               ": without a user to ask, the wizard flashes neither. Switch off or unplug "
               "the VELKOR that is not to be flashed, or name its port with --port.");
        return false;
    }
    // Button ids follow the order of prompted: the second port gets kFirstPortButton + 1, and that
    // answer becomes index 1 again below.
    std::vector<ui::BoxButton> buttons;
    for (size_t i = 0; i < prompted.size(); ++i)
        buttons.push_back({kFirstPortButton + static_cast<int>(i),
                           "COM" + std::to_string(prompted[i]->info.number)});
    buttons.push_back({PortSearch::kNeitherButton, "&Neither"});
    const int answer = ui::AfxChoiceBox(
        "The VELKOR's start-up prompt came on " + both +
            ". Which one is the VELKOR to flash? Nothing has been sent to either yet.",
        ui::MB_ICONEXCLAMATION, buttons, kNeitherButton);
    const int index = answer - kFirstPortButton;
    // The range check sends every answer that is not a port button to the refusal. The abort flag
    // is asked again because it may have been set while the box was open.
    if (index >= 0 && static_cast<size_t>(index) < prompted.size() && !g_abortWait)
        return Found(prompted[static_cast<size_t>(index)]);
    Refuse("The VELKOR's start-up prompt came on " + both +
           ", and neither was chosen: nothing was sent to them.");
    return false;
}

// Returns true only once the port is shared and its receive thread runs. A pass of the loop
// handles messages, looks at the ports, decides if it can, and then sleeps until the next message
// or deadline.
bool PortSearch::Run(int limitSeconds) {
    m_limit = limitSeconds;
    OpenCandidates();
    m_page.AppendNote(Listening());
    if (m_ports.empty()) {
        m_page.SetWaitHint("", Listening());
        return false;
    }
    platform::Clock& clock = platform::GetClock();
    const int64_t start = platform::CalendarSeconds();
    int64_t shownElapsed = -1;
    std::string shownChecks;
    Candidate* first = nullptr;
    int64_t firstMs = 0;
    for (;;) {
        m_page.PumpWaitingMessages();
        // Asked straight after the messages were handled, since one of them may have cancelled the
        // wait. The ports are closed without a note.
        if (g_abortWait || g_stopSerial) {
            CloseAll(nullptr);
            return false;
        }
        const int64_t nowMs = clock.NowMs();
        const std::vector<Candidate*> prompted = Look(nowMs);
        if (prompted.size() > 1) return Choose(prompted);
        int64_t wakeMs = -1;
        if (prompted.size() == 1) {
            // Also true when the earlier prompted port went away and another took its place; the
            // waiting time then starts afresh.
            if (first != prompted.front()) {
                first = prompted.front();
                firstMs = nowMs;
            }
            // Someone else talking may be a second VELKOR on its way to its
            // prompt: wait until the others have been quiet a moment.
            int64_t othersQuietMs = 0;
            for (const auto& c : m_ports)
                if (c.get() != first && !c->gone && c->lastBytesMs >= 0)
                    othersQuietMs = std::max(othersQuietMs, c->lastBytesMs + kTalkingMs);
            // With the other ports silent so far, othersQuietMs is 0 and the port is taken at
            // once. Otherwise the decision waits until kTalkingMs after their last byte, but no
            // longer than kSecondPromptMs after the first prompt was seen, so a port that never
            // stops talking cannot hold up the flash.
            const int64_t decideMs = std::min(othersQuietMs, firstMs + kSecondPromptMs);
            if (nowMs >= decideMs) return Found(first);
            wakeMs = decideMs;
        }
        const int64_t now = platform::CalendarSeconds();
        const bool listening =
            std::any_of(m_ports.begin(), m_ports.end(), [](const auto& c) { return !c->gone; });
        // The search also ends early once the last port has gone, as no prompt can come any more.
        if (now - start >= m_limit || !listening) {
            const std::string garbled = Garbled();
            std::string note = Listening();
            note = listening || m_ports.empty()
                       ? "No answer from the VELKOR within " + Duration(m_limit) + ". " + note
                       : "Every port the wizard listened on went away. " + note;
            if (!garbled.empty()) note += "\n" + garbled;
            Refuse(note);
            return false;
        }
        // The loop also wakes for messages that change nothing visible, so the hint is set only
        // when the second or the text differs.
        if (now - start != shownElapsed || Checks() != shownChecks) {
            shownElapsed = now - start;
            shownChecks = Checks();
            m_page.SetWaitHint(
                "Waiting for the VELKOR to start: " + Duration(m_limit - shownElapsed) + " left.",
                shownChecks);
        }
        const int64_t next = NextSecondMs(now);
        // Wakes at the next full second to count down, or earlier when the decision on a prompted
        // port falls due before it.
        ui::WaitMessageUntil(wakeMs >= 0 ? std::min(wakeMs, next) : next);
    }
}
