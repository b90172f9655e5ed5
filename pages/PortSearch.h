// Finding the VELKOR by listening ("Find the VELKOR" on the port page,
// --port auto): at the switch-on wait the wizard listens on every serial
// port it may open, and the port the VELKOR's start-up prompt (or its file
// request) comes on becomes the port of the flash.
//
// Principles of operation:
//  - The candidates are the ports the port page lists, one device once,
//    that no other program holds; each is opened and set up exactly as a
//    port chosen on the page (PortListener) at the chosen speed. Nothing is
//    written to any of them: the VELKOR speaks first when it is switched
//    on, and the wizard answers only on the port it heard it on, after the
//    search has ended.
//  - The wait is the switch-on wait: its limit in whole seconds of the
//    process clock, the time left and the ports beside the status, Back and
//    Cancel ending it at once. It blocks until a listener posts that it read
//    something, a message arrives, or the next whole second (or the end of
//    a moment it waits out, below) begins.
//  - Each port's bytes are looked at as the flash page's matcher would look
//    at them ("N)" or "FILE" anywhere, however the line cut them) and, for
//    the wrong-speed hint, as the line watch would (SpeedCheck).
//  - A prompt ends the search at once when no other port is talking. While
//    one is (bytes within kTalkingMs), it may be a second VELKOR that was
//    switched on with the first: the choice waits until the others have
//    been quiet that long, or kSecondPromptMs have passed. Two ports with a
//    prompt: the user is asked which one to flash (Neither is the default);
//    a run without a user (--yes) flashes neither and says why.
//  - The port chosen keeps its objects, which become g_port, g_channel,
//    g_lineControl and g_lineSettings, and the receive workers start on it.
//    Every byte heard on it goes to the flash page as a received block
//    would, in order, so the conversation goes on as on a port chosen by
//    number. Every other port is closed at once and left with the settings
//    it had (PortSettingsKeeper).
//  - No prompt within the limit, no port to listen on, or the choice
//    refused: every port is closed, and the output box, the log and the line
//    beside the status say which ports were listened on (and which looked
//    like the wrong speed, and which were left alone and why). The
//    procedure then ends as No contact.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Win.h"

class CFlashBios;

// Posted by a listener's worker to the flash page: bytes to look at.
constexpr ui::UINT WM_PORT_SEARCH = ui::WM_USER + 30006;

class PortSearch {
public:
    // Another port is talking this long after its last bytes.
    static constexpr int64_t kTalkingMs = 300;
    // The longest a prompt waits for a second one while others talk.
    static constexpr int64_t kSecondPromptMs = 2000;
    // What is kept of one port's bytes for the hand-over; a device that says
    // more before its prompt hands over the last this many.
    static constexpr size_t kKeptBytes = 1024 * 1024;
    // The buttons of the question which of two ports to flash: Neither (the
    // default), then one per port, in the order of their COM numbers.
    static constexpr int kNeitherButton = 19;
    static constexpr int kFirstPortButton = 20;

    // The port page left the port to the search ("Find the VELKOR"), in
    // the run's record.
    static void SetWanted(bool wanted);
    // A port is to be found now: wanted, and none is open.
    static bool Wanted();

    explicit PortSearch(CFlashBios& page);
    ~PortSearch();
    PortSearch(const PortSearch&) = delete;
    PortSearch& operator=(const PortSearch&) = delete;

    // True: the VELKOR spoke, its port is the flash's and what it said is in
    // the page's queue. False: no port, Back or Cancel, or no choice; every
    // port is closed and put back.
    bool Run(int limitSeconds);

    // For the benchmark: when this search chose its port (the steady clock
    // of the standard library, not the process clock: it times, it limits
    // nothing).
    std::chrono::steady_clock::time_point ChosenAt() const { return m_chosenAt; }

private:
    struct Candidate;

    void OpenCandidates();
    // The bytes read since the last look; the ports with a prompt.
    std::vector<Candidate*> Look(int64_t nowMs);
    bool Choose(const std::vector<Candidate*>& prompted);
    bool Found(Candidate* chosen);
    void CloseAll(Candidate* except);
    void Refuse(const std::string& why);
    std::string Listening() const;
    std::string Checks() const;
    std::string Garbled() const;

    CFlashBios& m_page;
    std::vector<std::unique_ptr<Candidate>> m_ports;
    std::vector<std::string> m_skipped;  // "COM3 (/dev/ttyS2): in use by ..."
    int m_limit = 0;
    std::chrono::steady_clock::time_point m_chosenAt{};
};
