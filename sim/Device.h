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
//  - What it says and when is its Conversation's business; the device is the
//    plumbing around it: the pty, the thread, the timers, the commands, and
//    the lock under which other threads read what happened.
//  - What the device says goes through the line (see LineOutput and
//    LineModel): in whole writes, or cut and timed as a UART or a USB adapter
//    would hand it over, or cut at seeded random places, each run a write()
//    of its own that the host reads apart. splitAnswers and cutAnswer cut
//    inside the answer's word on top of that.
//  - One thread per device. It blocks in ppoll() on the master and an eventfd
//    (commands, stop) with the next timer as the time-out, and never spins.
//  - Accessors and commands may be called from any thread. The event hook
//    runs on the device thread, outside the device's lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Conversation.h"
#include "sim/DeviceOptions.h"
#include "sim/ImageFile.h"
#include "sim/LineOutput.h"
#include "sim/PortLink.h"

namespace velkor::sim {

class Device : private Conversation::Line, private LineOutput::Host {
public:
    using EventKind = sim::EventKind;
    using Event = sim::Event;
    using Phase = sim::Phase;
    using Options = DeviceOptions;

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
    // Closes the line, as an adapter pulled out of its socket: the wizard's
    // end hangs up. False when the device is not running.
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
    // The same without the echo of image bytes: what a host that takes its
    // own bytes out of the line shows.
    std::string Said() const;
    int YCount() const;                  // "Y" bytes received before the image began
    int PiecesReceived() const;
    int StarsSent() const;
    int64_t RefusedBytes() const;
    bool ImageEnded() const;
    bool HungUp() const;
    std::vector<Event> Events() const;

    // What the device thread is waiting for, so that a test clock can keep
    // step with the device: it has work in hand (kBusy: bytes to take in or
    // hand over, a time that has come), it acts by itself at `until` (a
    // timer, a paced run due, the paced line's next read), or it waits for
    // nothing but the other end and commands (kIdle). Seen from outside the
    // thread, so only as fresh as its last wake-up: bytesRead lets a caller
    // tell whether it has taken in everything written to it.
    struct Activity {
        enum class Kind { kBusy, kUntil, kIdle };
        Kind kind = Kind::kBusy;
        std::chrono::steady_clock::time_point until{};
        int64_t bytesRead = 0;  // every byte read off the line since Start()
    };
    Activity GetActivity() const;

    // Blocks until pred() is true or the time-out passes; returns pred()'s last
    // value. pred is called without the device's lock, so it may use the
    // accessors; it is evaluated again whenever the device's state changes.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    // Closes the line, the wake-up and the image file and takes the port's
    // link away: what a failed Start() and Stop() both leave behind.
    void Release();
    void RunCommands();
    void RunTimers();
    void OnReadable();
    void FlushOutput();
    // Microseconds until the next thing to do; -1: none.
    int64_t PollTimeoutUs() const;
    // For GetActivity(): us is the poll's time-out (-1: none).
    void PublishActivity(Activity::Kind kind, int64_t us);
    void WatchForConfiguration();
    bool LineAtSpeed(int* actual) const;
    // Records an event and wakes WaitFor(); the hook runs after the lock is let go.
    void Record(EventKind kind, const std::string& label, const std::string& text);
    template <typename F>
    void Update(F&& change);

    // Conversation::Line
    void Queue(const std::string& bytes, const std::string& label,
               const std::vector<LineModel::ForcedCut>& cuts) override;
    void Echo(const std::string& bytes, bool ofImage) override;
    void After(int ms, std::function<void()> action) override;
    void Restart() override;
    void Close(const std::string& why) override;
    bool Open() const override { return m_master >= 0; }
    void KeepImage(const uint8_t* data, size_t n) override;
    void Log(EventKind kind, const std::string& label, const std::string& text) override {
        Record(kind, label, text);
    }
    void Change(const std::function<void()>& change) override { Update(change); }

    // LineOutput::Host
    bool Deliverable(const LineOutput::Run& run) override;
    ssize_t Deliver(const LineOutput::Run& run, int* error) override;
    int Unread() override;

    Options m_options;
    std::string m_lastError;
    std::string m_slavePath;
    PortLink m_link;
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;  // eventfd
    ImageFile m_image;
    std::thread m_thread;
    bool m_running = false;  // between Start() and Stop(), caller's side only

    // Device thread only (the conversation's state is also read under m_mutex).
    Conversation m_conversation;
    LineOutput m_output;
    std::multimap<Clock::time_point, std::function<void()>> m_timers;
    Clock::time_point m_readAllowed{};

    // Shared, under m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
    bool m_stop = false;
    int m_powerOnsAsked = 0;  // PowerOn() calls the thread has not seen yet
    bool m_hangUpAsked = false;
    std::string m_sent;
    std::string m_said;
    int m_stars = 0;
    int64_t m_refused = 0;
    bool m_hungUp = false;
    std::vector<Event> m_events;
    Activity m_activity;
};

}  // namespace velkor::sim
