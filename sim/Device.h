// A simulated VELKOR on a pseudo-terminal: the device end of a firmware update.
//
// Principles of operation:
//  - Start() makes a pseudo-terminal, puts its slave in raw mode once (a fresh
//    pty is canonical: it would echo, translate CR/LF and eat ^C), publishes
//    the slave as COM n (see PortLink) and starts the device's thread. The
//    wizard opens the slave; the device talks on the master.
//  - The device keeps its own slave fd open for its whole life, so the wizard
//    closing and reopening the port is not a hang-up for it. It never reads
//    that fd (it would steal the wizard's bytes) and never sets the master's
//    attributes: on Linux those are the slave's, i.e. the wizard's settings.
//    It only reads them, to learn the speed the wizard opened the line at.
//  - At the wrong speed a real line carries garbage both ways. The device
//    neither hears nor is heard: what arrives is dropped (counted in
//    RefusedBytes(), logged as kRefused) and what it would say is not written
//    (logged as kRefused). Nothing at all reaches the wizard, so a refusal can
//    never pass for an answer.
//  - The conversation, as the loader in a real VELKOR runs it:
//      off        bytes that arrive are lost;
//      power-on   after bootMs, the banner: a few lines ending in the prompt
//                 "Erase flash and load new firmware (Y/N)? ";
//      "Y"        the answer and "Erasing flash..." at once, then after
//                 eraseMs a line with "FILE";
//      image      every byte from then on is the image. One "*" for each
//                 full piece of 1024 bytes. A shorter piece counts once the
//                 line has been idle for pieceIdleMs (the wizard pauses a
//                 second between pieces);
//      end        at the Intel HEX end record ":00000001FF", or after
//                 imageSize bytes, the image is complete: once its last piece
//                 is in, programMs later, a line with "JUMPER".
//    After "JUMPER" (or "ERROR") the device answers nothing more, but still
//    records what it is sent, so a test can see that the wizard stopped.
//  - What the device says goes through the line model (see LineModel): in
//    whole writes, or cut and timed as a UART or a USB adapter would hand it
//    over, or cut at seeded random places. Each run is a write() of its own
//    on the master, and the next one waits until the host has read the last
//    (its slave's input queue is empty, or 250 ms have passed): a pty joins
//    bytes written close together into one read, which would undo the cut.
//    splitAnswers and cutAnswer cut inside the answer's word on top of that.
//  - Timing matters to the wizard: it pauses 1 s after each piece and then
//    waits about 1 s for "*", "ERROR" or "JUMPER". A "JUMPER" that arrives in
//    that window ends the upload as "flashed during upload" (Back and Next);
//    one that arrives after it is seen by the final wait ("flashed", Next
//    only). A star and a "JUMPER" that reach the wizard in one burst lose the
//    "JUMPER". The default programMs (3 s) puts "JUMPER" in the final wait.
//  - One thread per device. It blocks in poll() on the master and an eventfd
//    (commands, stop) with the next timer as the time-out, and never spins.
//  - Accessors and commands may be called from any thread. The event hook
//    runs on the device thread, outside the device's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/LineModel.h"
#include "sim/PortLink.h"

namespace velkor::sim {

class Device {
public:
    enum class EventKind {
        kStarted,   // text: the slave path
        kPowerOn,   // text: "power-on" or "power cycle"
        kSent,      // text: what was written, in one write() (the banner, "*", ...)
        kReceived,  // text: a summary ("1024 bytes, total 3072")
        kIgnored,   // bytes while off, booting or erasing; answers a silent device keeps
        kRefused,   // the line is not at the device's speed: bytes dropped, answers not sent
        kPiece,     // text: "piece 3: 1024 bytes"
        kImageEnd,  // text: how the end was seen
        kHangUp,    // the master was closed
        kError,     // a failed system call
    };

    struct Event {
        std::chrono::steady_clock::time_point at;  // for kSent: just before the write()
        EventKind kind;
        std::string label;  // for kSent: "banner", "FILE", "*", "ERROR", "JUMPER", "noise", ...
        std::string text;
    };

    enum class Phase { kOff, kBooting, kPrompt, kErasing, kReceiving, kDone, kGone };

    struct Options {
        int com = 1;          // published as COM n: <portDir>/comN
        std::string portDir;  // empty: $VELKOR_FLASH_PORTS, $XDG_CONFIG_HOME/..., ~/.config/...
        bool replaceLink = false;  // replace a comN link that points at a live device
        int baud = 19200;          // the speed the device runs at: 19200 or 38400
        std::string imagePath;     // the received image is written here too (empty: memory only)
        int64_t imageSize = 0;     // > 0: the image ends after this many bytes

        // Timing, in milliseconds.
        int powerOnAfterMs = -1;  // < 0: only PowerOn() switches the device on
        // >= 0: switch on this long after the other end has set the line to
        // the device's speed (the wizard's port page). For demos where no one
        // can press Enter.
        int powerOnWhenConfiguredMs = -1;
        int bootMs = 500;       // power-on to banner
        int eraseMs = 2000;     // "Y" to "FILE"
        int pieceIdleMs = 300;  // a piece shorter than 1024 bytes is complete after this idle time
        int programMs = 3000;   // last piece to "JUMPER"
        int splitGapMs = 20;    // between the parts of a split or cut answer

        // Fault modes.
        bool noPrompt = false;      // banner without the prompt, then "FILE" at once
        bool silent = false;        // nothing the device says reaches the line
        int errorAfterPiece = 0;    // k > 0: "ERROR" instead of the star for piece k
        int jumperAfterPiece = 0;   // k > 0: "JUMPER" instead of the star for piece k
        bool splitAnswers = false;  // each answer in two writes, splitGapMs apart, cut in its word
        bool noise = false;         // NUL, binary and escape sequences around every answer
        bool echo = false;          // every byte received is sent back
        int64_t floodBytes = 0;     // this many bytes of filler at power-on, before the banner
        int hangUpAfterPiece = 0;   // k > 0: the master is closed once piece k is in
        bool paced = false;         // bytes cross at the real rate (10 bits a byte) both ways
        bool errorAtEnd = false;    // "ERROR" instead of "JUMPER" once the image is programmed
        // The answer whose word ("N)", "FILE", "ERROR", "JUMPER") is cut after
        // cutAnswerAt of its characters, splitGapMs apart; empty: none.
        std::string cutAnswer;
        int cutAnswerAt = 0;

        // How the output reaches the host's reads.
        LineModel::Spec line;
        // Every line time (characters on the wire, the FIFO's time-out, the
        // USB timer, random gaps) is multiplied by this: tests on a faster
        // clock keep the line's timing relative to the wizard's.
        double lineTimeScale = 1.0;

        std::function<void(const Event&)> onEvent;  // on the device thread; must not call back
    };

    explicit Device(Options options);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Creates the pty, publishes the link and starts the thread. False, with
    // the reason in LastError(), when any of it fails (nothing is left behind).
    bool Start();
    // Stops the thread, closes the pty, removes the link, closes the image
    // file. Safe to call more than once; the destructor calls it.
    void Stop();

    // Switches the device on; when it is on already, a power cycle (a new
    // conversation: the image and the counters start again). False when the
    // device is not running.
    bool PowerOn();
    // Closes the master now, as the hang-up fault does.
    bool HangUp();

    const std::string& LastError() const { return m_lastError; }
    const Options& GetOptions() const { return m_options; }
    // Fixed from Start() on.
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_link.Path(); }
    int ComNumber() const { return m_options.com; }

    Phase GetPhase() const;
    std::vector<uint8_t> Image() const;  // the bytes received since "FILE"
    std::string Sent() const;            // every byte written to the line
    int YCount() const;                  // "Y" bytes received before the image began
    int PiecesReceived() const;
    int StarsSent() const;
    int64_t RefusedBytes() const;
    bool ImageEnded() const;
    bool HungUp() const;
    std::vector<Event> Events() const;

    // Blocks until pred() is true or the time-out passes; returns pred()'s last
    // value. pred is called without the device's lock, so it may use the
    // accessors; it is evaluated again whenever the device's state changes.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

private:
    using Clock = std::chrono::steady_clock;

    enum class Command { kPowerOn, kHangUp };

    struct Pending {
        std::string bytes;
        std::string label;
        Clock::time_point due;  // when the line hands it over
        bool cut = false;       // the rest of a message cut before it
        // At least this long after the write before it, should that have
        // come late: a line never catches up faster than its rate.
        Clock::duration spacing{0};
    };

    void Run();
    void RunCommands();
    void RunTimers();
    void OnReadable();
    void FlushOutput();
    // Microseconds until the next thing to do; -1: none.
    int64_t PollTimeoutUs() const;
    bool HostHasRead(Clock::time_point now);
    // Must the front run wait until the host has read the last write?
    bool FrontWaitsForRead() const;

    void SwitchOn();
    void SendBanner();
    void SendFileRequest();
    void OnBytes(const uint8_t* data, size_t n);
    void OnImageBytes(const uint8_t* data, size_t n);
    void CompletePiece(bool full);
    void CloseLine(const std::string& why);

    void Say(const std::string& label, const std::string& text, const std::string& keyword);
    void Queue(const std::string& bytes, const std::string& label,
               const std::vector<LineModel::ForcedCut>& cuts = {});
    void After(int ms, std::function<void()> action);
    void WatchForConfiguration();
    bool LineAtSpeed(int* actual) const;
    std::chrono::microseconds WireTime(size_t bytes) const;
    Clock::duration Scaled(std::chrono::microseconds lineTime) const;

    // Records an event and wakes WaitFor(); the hook runs after the lock is let go.
    void Log(EventKind kind, const std::string& label, const std::string& text);
    template <typename F>
    void Update(F&& change);

    Options m_options;
    std::string m_lastError;
    std::string m_slavePath;
    PortLink m_link;
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;  // eventfd
    int m_imageFd = -1;
    std::thread m_thread;
    bool m_running = false;  // between Start() and Stop(), caller's side only

    // Device thread only.
    std::multimap<Clock::time_point, std::function<void()>> m_timers;
    LineModel m_model;
    std::deque<Pending> m_output;
    Clock::time_point m_lineFree{};  // when what is queued has crossed the wire
    bool m_waitWritable = false;
    bool m_awaitRead = false;  // the host has not been seen to read the last write
    bool m_sawUnread = false;
    Clock::time_point m_wroteAt{};   // the last write
    Clock::time_point m_wroteDue{};  // when that write was due
    Clock::time_point m_readAllowed{};
    Clock::time_point m_lastImageByte{};
    bool m_idleArmed = false;
    size_t m_pieceFill = 0;
    std::string m_tail;  // the last bytes of the image, for the end record
    bool m_ended = false;

    // Shared, under m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
    bool m_stop = false;
    std::vector<Command> m_commands;
    Phase m_phase = Phase::kOff;
    std::vector<uint8_t> m_image;
    std::string m_sent;
    int m_yCount = 0;
    int m_pieces = 0;
    int m_stars = 0;
    int64_t m_refused = 0;
    bool m_imageEnded = false;
    bool m_hungUp = false;
    std::vector<Event> m_events;
};

}  // namespace velkor::sim
