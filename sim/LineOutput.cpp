#include "sim/LineOutput.h"

#include <algorithm>
#include <cerrno>

namespace velkor::sim {
namespace {

constexpr auto kReadWait = std::chrono::milliseconds(250);
constexpr auto kArrivalSpin = std::chrono::microseconds(200);
constexpr auto kReadSettle = std::chrono::milliseconds(20);

bool IsEcho(const LineOutput::Run& run) { return run.label.find("echo") != std::string::npos; }

}  // namespace

LineOutput::LineOutput(LineModel::Hardware hardware, int baud, bool paced, double timeScale,
                       Host& host)
    : m_model(hardware, baud, paced), m_timeScale(timeScale), m_host(host) {}

LineOutput::Clock::duration LineOutput::Scaled(std::chrono::microseconds lineTime) const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(
        static_cast<double>(lineTime.count()) * m_timeScale));
}

void LineOutput::Clear() {
    m_runs.clear();
    m_waitWritable = false;
    m_awaitRead = false;
    m_wroteEcho = false;
    m_lineFree = Clock::time_point{};
}

void LineOutput::Queue(const std::string& bytes, const std::string& label,
                       const std::vector<LineModel::ForcedCut>& cuts) {
    if (bytes.empty()) {
        return;
    }
    const auto now = Clock::now();
    const bool busy = m_lineFree > now;
    const auto start = busy ? m_lineFree : now;
    Clock::time_point last = m_runs.empty() ? m_wroteDue : m_runs.back().due;
    size_t offset = 0;
    for (const LineModel::Run& run : m_model.Cut(bytes, cuts)) {
        const auto due = std::max(last, start + Scaled(run.at));
        // On an idle line the first run owes nothing to what went before.
        const auto spacing = offset > 0 || busy ? due - last : Clock::duration(0);
        m_runs.push_back(Run{bytes.substr(offset, run.length), label, due, offset > 0, spacing});
        last = due;
        offset += run.length;
    }
    m_lineFree = start + Scaled(m_model.Busy(bytes.size()));
}

void LineOutput::Interleave(const std::string& bytes, const std::string& label) {
    if (bytes.empty()) {
        return;
    }
    const auto now = Clock::now();
    std::deque<Run> merged;
    auto queued = m_runs.begin();
    size_t offset = 0;
    Clock::time_point last{};
    // Echo keeps its own order: what an earlier echo queued goes first,
    // whatever the device's own output does around it.
    auto lastEcho = m_runs.end();
    for (auto r = m_runs.begin(); r != m_runs.end(); ++r)
        if (IsEcho(*r)) lastEcho = r;
    for (const LineModel::Run& run : m_model.Cut(bytes)) {
        // A line gives its echo back as fast as the bytes came, cut where
        // the model cuts: a model's gaps between the cuts would make it fall
        // behind the device's own answers (a cut model spreads a 1 KiB piece
        // over seconds), which no line does.
        const auto wire = m_model.CharTime() * static_cast<int64_t>(offset + run.length);
        auto due = now + Scaled(std::min(run.at, wire));
        if (lastEcho != m_runs.end()) due = std::max(due, lastEcho->due);
        // What was due before this run keeps its place ahead of it, and an
        // earlier echo in any case.
        while (queued != m_runs.end() &&
               (queued->due <= due || (lastEcho != m_runs.end() && queued <= lastEcho))) {
            last = queued->due;
            merged.push_back(std::move(*queued++));
        }
        // A run of its own: on a cut line the pty must not join it to the
        // device's write before it.
        merged.push_back(Run{bytes.substr(offset, run.length), label, std::max(due, last),
                             m_model.CutsWrites(), Clock::duration(0)});
        last = merged.back().due;
        offset += run.length;
        // The device's run after it still owes its spacing to its own
        // message, not to the echo's write.
        if (queued != m_runs.end()) {
            queued->spacing = std::min(queued->spacing, queued->due - last);
        }
    }
    while (queued != m_runs.end()) {
        merged.push_back(std::move(*queued++));
    }
    m_runs = std::move(merged);
}

bool LineOutput::FrontWaitsForRead() const {
    if (!m_awaitRead || m_runs.empty()) return false;
    // Echo comes back at the line's pace whether the host reads or not: a cut
    // line waits for the read only where the echo meets the device's own
    // output. Waiting for a read between two runs of echo would make the
    // echo only as fast as the host's reader wakes, and on a busy machine it
    // fell seconds behind the pieces it echoes, which no line does.
    if (m_wroteEcho && IsEcho(m_runs.front())) return false;
    return m_model.CutsWrites() || m_runs.front().cut;
}

bool LineOutput::AwaitsArrival() const { return FrontWaitsForRead() && !m_sawUnread; }

void LineOutput::Arrived() { m_sawUnread = true; }

bool LineOutput::HostHasRead(Clock::time_point now) {
    const int unread = m_host.Unread();
    if (unread > 0) {
        m_sawUnread = true;
    }
    const auto waited = now - m_wroteAt;
    return (unread == 0 && (m_sawUnread || waited >= kReadSettle)) || waited >= kReadWait;
}

bool LineOutput::NextDue(Clock::time_point* at) const {
    if (m_runs.empty() || m_waitWritable) {
        return false;
    }
    *at = std::max(m_runs.front().due, m_wroteAt + m_runs.front().spacing);
    if (AwaitsArrival()) {
        // The slave's readiness wakes the device when the bytes arrive.
        *at = std::max(*at, m_wroteAt + kReadSettle);
    } else if (FrontWaitsForRead()) {
        // Look again soon, finely at first: a reader usually takes well
        // under a millisecond.
        const auto now = Clock::now();
        const auto step = now - m_wroteAt < std::chrono::milliseconds(2)
                              ? std::chrono::microseconds(100)
                              : std::chrono::microseconds(1000);
        *at = std::max(*at, now + step);
    }
    return true;
}

bool LineOutput::Flush(int* error) {
    while (!m_runs.empty() && !m_waitWritable) {
        const auto now = Clock::now();
        Run& run = m_runs.front();
        if (now < run.due || now < m_wroteAt + run.spacing) {
            return true;
        }
        if (FrontWaitsForRead() && !HostHasRead(now)) {
            return true;
        }
        m_awaitRead = false;
        if (!m_host.Deliverable(run)) {
            m_runs.pop_front();
            continue;
        }
        const ssize_t n = m_host.Deliver(run, error);
        if (n < 0) {
            if (*error == EAGAIN || *error == EINTR) {
                m_waitWritable = *error == EAGAIN;
                return true;
            }
            m_runs.clear();
            return false;
        }
        const size_t written = static_cast<size_t>(n);
        m_wroteDue = run.due;
        m_wroteEcho = IsEcho(run);
        if (written < run.bytes.size()) {
            // The line's buffer is full (nobody is reading): the rest goes
            // when there is room again.
            run.bytes.erase(0, written);
            run.spacing = Clock::duration(0);
            m_waitWritable = true;
        } else {
            m_runs.pop_front();
        }
        m_awaitRead = true;
        m_sawUnread = false;
        m_wroteAt = Clock::now();
        if (FrontWaitsForRead()) {
            while (!m_sawUnread && Clock::now() - m_wroteAt < kArrivalSpin) {
                m_sawUnread = m_host.Unread() > 0;
            }
        }
    }
    return true;
}

}  // namespace velkor::sim
