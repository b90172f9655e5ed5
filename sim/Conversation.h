// The conversation of a simulated VELKOR, as the loader in a real one runs it.
//
// Principles of operation:
//  - The phases:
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
//  - Timing matters to the wizard: it pauses 1 s after each piece and then
//    waits about 1 s for "*", "ERROR" or "JUMPER". A "JUMPER" that arrives in
//    that window ends the upload as "flashed during upload" (Back and Next);
//    one that arrives after it is seen by the final wait ("flashed", Next
//    only). The default programMs (3 s) puts "JUMPER" in the final wait.
//  - The conversation only decides what to say and when. The device around
//    it (Line) owns the pty, the timers, the output queue and the lock that
//    guards what other threads may read: every change to the state goes
//    through Line::Change, so readers under that lock see it whole. The
//    conversation runs on the device's thread alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/DeviceOptions.h"
#include "sim/LineModel.h"

namespace velkor::sim {

class Conversation {
public:
    using Clock = std::chrono::steady_clock;

    // What the callers of the device may read (under the device's lock).
    struct State {
        Phase phase = Phase::kOff;
        std::vector<uint8_t> image;  // the bytes received since "FILE"
        int yCount = 0;              // "Y" bytes received before the image began
        int pieces = 0;
        bool imageEnded = false;
    };

    // What the conversation needs of the device around it.
    class Line {
    public:
        virtual ~Line() = default;
        // Puts bytes on the line, cut where `cuts` says on top of the line model.
        virtual void Queue(const std::string& bytes, const std::string& label,
                           const std::vector<LineModel::ForcedCut>& cuts) = 0;
        // Puts bytes on the line at once, between the runs of what is queued;
        // `ofImage`: they echo image bytes.
        virtual void Echo(const std::string& bytes, bool ofImage) = 0;
        virtual void After(int ms, std::function<void()> action) = 0;
        // A power cycle: pending timers and output go, the image file empties.
        virtual void Restart() = 0;
        // Closes the line, as a hang-up.
        virtual void Close(const std::string& why) = 0;
        virtual bool Open() const = 0;
        // Appends to the image file, when there is one.
        virtual void KeepImage(const uint8_t* data, size_t n) = 0;
        virtual void Log(EventKind kind, const std::string& label, const std::string& text) = 0;
        // Runs change under the device's lock and tells the waiters.
        virtual void Change(const std::function<void()>& change) = 0;
    };

    Conversation(const DeviceOptions& options, Line& line);

    // Device thread, or under the device's lock.
    const State& GetState() const { return m_state; }

    // Switches the device on; when it is on, a power cycle.
    void SwitchOn();
    // Bytes that arrived at the device's speed.
    void OnBytes(const uint8_t* data, size_t n);
    // The line went away: nothing more is heard.
    void LineClosed();

    // When a short piece counts as complete, if one is being received.
    bool IdleDeadline(Clock::time_point* at) const;
    // Completes a short piece whose idle time has passed.
    void Tick(Clock::time_point now);

private:
    void SendBanner();
    void SendFloodFrom(std::shared_ptr<const std::string> text, size_t pos,
                       Clock::time_point began);
    void SendFileRequest();
    void OnImageBytes(const uint8_t* data, size_t n);
    // Records data[from, upTo) as image.
    void Record(const uint8_t* data, size_t from, size_t upTo);
    void CompletePiece(bool full);
    void SetPhase(Phase phase);
    // Says text; keyword is the word in it that makes it an answer.
    void Say(const std::string& label, const std::string& text, const std::string& keyword);
    // What the line gives back of bytes received.
    void EchoBack(const uint8_t* data, size_t n, bool ofImage);
    // From idleEndAfterPiece on: gives up after idleEndMs without a byte.
    void ArmIdleEnd();

    // The fault modes that end a flash hold in this power-on.
    bool Faulty() const;

    const DeviceOptions& m_options;
    Line& m_line;
    int m_powerOns = 0;
    State m_state;
    Clock::time_point m_lastImageByte{};
    bool m_idleArmed = false;
    size_t m_pieceFill = 0;
    std::string m_tail;  // the last bytes of the image, for the end record
    bool m_ended = false;
    bool m_deaf = false;           // started again and stays at its prompt
    int64_t m_echoedImage = 0;     // image bytes the echo has passed
    uint64_t m_idleGeneration = 0;  // the image byte chunk the idle end waits behind
};

}  // namespace velkor::sim
