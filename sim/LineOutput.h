// The device's side of the line out: what it has said, waiting to be handed
// to the host run by run as the line model times it.
//
// Principles of operation:
//  - Queue() cuts a message into the model's runs and gives each the moment
//    the line hands it over: the message begins to cross once the line is
//    free, and no run goes before the one queued ahead of it. A run that is
//    late (the host was slow to read) holds the ones behind it back by their
//    own spacing, so the line never catches up faster than its rate.
//  - Each run is one write() on the master. When the model cuts writes, or
//    the run is a forced cut of a message, it waits until the host has read
//    the write before it: a pty joins bytes written close together into one
//    read, which would undo the cut. The host's read leaves no trace on the
//    master, but the slave's input queue (FIONREAD on the device's own slave
//    fd) empties. The kernel moves written bytes into that queue a moment
//    after write() returns (measured: about 15 us idle, past 20 ms under
//    sanitizers on a loaded machine), so an empty queue counts only once the bytes
//    have been seen to arrive: in the queue, looked for during kArrivalSpin
//    right after the write, or as the slave's readiness, which the device
//    polls for (AwaitsArrival) and reports (Arrived). A reader quicker than
//    both leaves no trace; an empty queue counts after kReadSettle then.
//    After kReadWait the next run goes anyway (nobody reads: the port is
//    closed or the host is stuck).
//  - Device thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "sim/LineModel.h"

namespace velkor::sim {

class LineOutput {
public:
    using Clock = std::chrono::steady_clock;

    struct Run {
        std::string bytes;
        std::string label;
        Clock::time_point due;  // when the line hands it over
        bool cut = false;       // the rest of a message cut before it
        // At least this long after the write before it, should that have
        // come late.
        Clock::duration spacing{0};
    };

    // What the output needs of the device around it.
    class Host {
    public:
        virtual ~Host() = default;
        // False when the run is not to reach the line (the device is silent,
        // the line runs at another speed); the host says why in its log.
        virtual bool Deliverable(const Run& run) = 0;
        // write() on the master, recorded with what it wrote; -1 and *error
        // as write() does.
        virtual ssize_t Deliver(const Run& run, int* error) = 0;
        // Bytes in the slave's input queue, that the host has not read; 0
        // when it cannot be told.
        virtual int Unread() = 0;
    };

    LineOutput(LineModel::Hardware hardware, int baud, bool paced, double timeScale, Host& host);

    void Queue(const std::string& bytes, const std::string& label,
               const std::vector<LineModel::ForcedCut>& cuts);
    // Bytes that leave at once, cut by the model like the rest, between the
    // runs of whatever is queued and not yet due: an echo of what arrived
    // does not wait until the device has finished saying what it says.
    void Interleave(const std::string& bytes, const std::string& label);
    void Clear();

    // Writes what is due. False when a write failed for good (the queue is
    // dropped); *error holds its errno.
    bool Flush(int* error);
    // When Flush has something to do next; false: nothing queued, or it
    // waits for the master to take bytes again.
    bool NextDue(Clock::time_point* at) const;
    // The last write has not been seen in the slave's input queue yet: poll
    // the device's slave fd for input, and call Arrived() when it has some.
    bool AwaitsArrival() const;
    void Arrived();
    // poll() should report the master writable.
    bool WaitsWritable() const { return m_waitWritable && !m_runs.empty(); }
    void Writable() { m_waitWritable = false; }

    // Line time scaled to the clock the device runs on.
    Clock::duration Scaled(std::chrono::microseconds lineTime) const;

private:
    bool FrontWaitsForRead() const;
    bool HostHasRead(Clock::time_point now);

    LineModel m_model;
    double m_timeScale;
    Host& m_host;
    std::deque<Run> m_runs;
    Clock::time_point m_lineFree{};  // when what is queued has crossed the wire
    bool m_waitWritable = false;
    bool m_awaitRead = false;  // the host has not been seen to read the last write
    bool m_wroteEcho = false;  // the last write was echo
    bool m_sawUnread = false;
    Clock::time_point m_wroteAt{};   // the last write
    Clock::time_point m_wroteDue{};  // when that write was due
};

}  // namespace velkor::sim
