/*
 * Runs the simulated device on one thread behind a pseudo-terminal. Start opens the terminal, the
 * wake-up descriptor, the image file and the link, then launches a loop that polls, reads bytes
 * into the conversation, runs timers and flushes output. Other threads leave requests under
 * m_mutex and write to m_wake; the loop picks them up, so the conversation acts on the device
 * thread alone. What others may read is changed under the same mutex, with m_generation raised so
 * that WaitFor notices. Stop joins the thread before it releases the descriptors.
 */
#include "sim/Device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "sim/LineSpeed.h"
#include "sim/PseudoTerminal.h"
#include "sim/WrongSpeedLine.h"

namespace velkor::sim {
namespace {

constexpr size_t kReadChunk = 4096;
// A paced line is read in chunks this big: about 33 ms of line at 19200
// bit/s, fine enough for the pieces' timing and few wake-ups.
constexpr size_t kPacedChunk = 64;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// For the log: short writes as they are, long ones by size.
std::string Describe(const std::string& bytes) {
    // Keeps a long run, such as a flood chunk, from filling the event log: 300 bytes are logged as
    // "300 bytes".
    if (bytes.size() > 256) {
        return std::to_string(bytes.size()) + " bytes";
    }
    return bytes;
}

}  // namespace

// Members are built in the order of their declaration, so m_options has to come before m_output,
// which reads its values here. The conversation only stores its references, so it can be given a
// device that is still being built.
Device::Device(Options options)
    : m_options(std::move(options)),
      m_conversation(m_options, *this),
      m_output(m_options.line, m_options.baud, m_options.paced, m_options.lineTimeScale, *this) {}

// The thread works on this object, and a std::thread destroyed while joinable ends the program, so
// it is joined first.
Device::~Device() { Stop(); }

// Runs the change with m_mutex held. The mutex is not recursive, so the change must not call
// Record or a getter that locks it.
template <typename F>
void Device::Update(F&& change) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        ++m_generation;
    }
    m_changed.notify_all();
}

void Device::Record(EventKind kind, const std::string& label, const std::string& text) {
    Event event{Clock::now(), kind, label, text};
    Update([&] { m_events.push_back(event); });
    // Called without the lock, so the callback may use the getters. It runs on whichever thread
    // records: the caller of Start for the first event, the device thread later.
    if (m_options.onEvent) {
        m_options.onEvent(event);
    }
}

bool Device::Start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The device can be started again after Stop, which clears the flag and joins the thread.
        if (m_running || m_thread.joinable()) {
            m_lastError = "the device has been started already";
            return false;
        }
    }
    if (m_options.baud != 19200 && m_options.baud != 38400) {
        m_lastError =
            "the VELKOR runs at 19200 or 38400 bit/s, not " + std::to_string(m_options.baud);
        return false;
    }
    // Undoes a partial start: Release closes only what has been opened, and the path is cleared
    // because its terminal is gone.
    auto fail = [this](const std::string& what) {
        m_lastError = what;
        Release();
        m_slavePath.clear();
        return false;
    };

    if (std::string error; !PseudoTerminal::Open(&m_master, &m_slave, &m_slavePath, &error)) {
        return fail(error);
    }
    // Lets other threads end the poll. It is a counter, so several writes before the loop wakes
    // are taken by a single read.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        return fail("cannot create an eventfd: " + ErrnoText(errno));
    }
    if (int error = 0; !m_image.Open(m_options.imagePath, &error)) {
        return fail("cannot write the image to " + m_options.imagePath + ": " + ErrnoText(error));
    }
    std::string error;
    // Published last, once the terminal and the image file are ready, so whoever follows the link
    // finds a complete setup.
    if (!m_link.Publish(m_options.portDir, m_options.com, m_slavePath, m_options.replaceLink,
                        &error)) {
        return fail(error);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        // Still true after an earlier Stop, and the loop would then leave in its first round.
        m_stop = false;
    }
    Record(EventKind::kStarted, "", m_slavePath);
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Must not be called from the device thread, for instance from onEvent, because that thread would
// then have to join itself.
void Device::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return;
        }
        m_running = false;
        m_stop = true;
        // An eventfd takes writes of exactly eight bytes. Writing under the lock, with m_running
        // already false, means PowerOn and HangUp cannot write to m_wake after it has been closed.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        // Joined before Release, as the loop still uses the descriptors until it ends.
        m_thread.join();
    }
    Release();
}

// Runs when no device thread exists, either in a failed start or after the join. Descriptors are
// set to -1, so a second call closes nothing twice.
void Device::Release() {
    m_image.Close();
    for (int* fd : {&m_master, &m_slave, &m_wake}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_link.Remove();
}

// Only files a request: true means that it was passed on, not that the device is on. Requests are
// counted, so two quick calls give two power-ons. The activity turns busy at once, so no reader
// takes the device for idle before the loop wakes.
bool Device::PowerOn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        return false;
    }
    ++m_powerOnsAsked;
    m_activity.kind = Activity::Kind::kBusy;
    uint64_t one = 1;
    return ::write(m_wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool Device::HangUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        return false;
    }
    // A flag rather than a count: a second request before the loop wakes adds nothing.
    m_hangUpAsked = true;
    m_activity.kind = Activity::Kind::kBusy;
    uint64_t one = 1;
    return ::write(m_wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

Phase Device::GetPhase() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversation.GetState().phase;
}

std::vector<uint8_t> Device::Image() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversation.GetState().image;
}

// Everything written to the line since the device was built, across power cycles; Said() differs
// only in leaving out the image echo.
std::string Device::Sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::string Device::Said() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_said;
}

int Device::YCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversation.GetState().yCount;
}

int Device::PiecesReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversation.GetState().pieces;
}

// Counts stars since the last power-on, and only those sent as a run of their own: one packed in
// front of "JUMPER" is not included.
int Device::StarsSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stars;
}

int64_t Device::RefusedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

bool Device::ImageEnded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversation.GetState().imageEnded;
}

bool Device::HungUp() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hungUp;
}

std::vector<Event> Device::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

Device::Activity Device::GetActivity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activity;
}

// Tests pred without the lock, since it will usually call getters that take it. The generation is
// read before the test, so a change that lands between test and wait ends the wait at once instead
// of being missed. At the deadline pred gets one last try.
bool Device::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            seen = m_generation;
        }
        if (pred()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [&] { return m_generation != seen; })) {
            lock.unlock();
            return pred();
        }
    }
}

// ---- the device thread ----------------------------------------------------

void Device::Run() {
    // A negative value switches the option off; zero means as soon as the loop runs.
    if (m_options.powerOnAfterMs >= 0) {
        After(m_options.powerOnAfterMs, [this] { m_conversation.SwitchOn(); });
    }
    if (m_options.powerOnWhenConfiguredMs >= 0) {
        WatchForConfiguration();
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) {
                break;
            }
        }
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {m_wake, POLLIN, 0};
        int masterIndex = -1;
        int slaveIndex = -1;
        // After a hang-up only m_wake is polled; the loop stays alive until Stop.
        if (m_master >= 0) {
            short events = 0;
            // Pacing holds back reading by not asking for POLLIN. Errors and hang-ups are reported
            // by poll even so.
            if (Clock::now() >= m_readAllowed) {
                events |= POLLIN;
            }
            if (m_output.WaitsWritable()) {
                events |= POLLOUT;
            }
            masterIndex = static_cast<int>(count);
            fds[count++] = {m_master, events, 0};
            // Only until the bytes are seen: unread input keeps the slave
            // ready, and polling it then would spin.
            if (m_output.AwaitsArrival()) {
                slaveIndex = static_cast<int>(count);
                fds[count++] = {m_slave, POLLIN, 0};
            }
        }
        const int64_t us = PollTimeoutUs();
        timespec timeout{static_cast<time_t>(us / 1'000'000),
                         static_cast<long>(us % 1'000'000) * 1000};
        // Output held up by the other end (not reading, or not yet seen to
        // arrive) is work in hand, not a wait of the device's own.
        const bool held = m_master >= 0 && (m_output.WaitsWritable() || m_output.AwaitsArrival());
        PublishActivity(held || us == 0 ? Activity::Kind::kBusy
                        : us < 0        ? Activity::Kind::kIdle
                                        : Activity::Kind::kUntil,
                        us);
        // No timeout at all when nothing is due: only a descriptor or a signal ends the wait then.
        int ready = ::ppoll(fds, count, us < 0 ? nullptr : &timeout, nullptr);
        PublishActivity(Activity::Kind::kBusy, 0);
        if (ready < 0 && errno != EINTR) {
            Record(EventKind::kError, "", "poll: " + ErrnoText(errno));
            break;
        }
        // Reading sets the counter back to zero; left unread, it would keep m_wake ready and the
        // loop would spin.
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(m_wake, &value, sizeof value);
        }
        RunCommands();
        if (ready > 0 && slaveIndex >= 0 && (fds[slaveIndex].revents & POLLIN) != 0) {
            m_output.Arrived();
        }
        // Checked again because a command just run may have closed the line.
        if (ready > 0 && masterIndex >= 0 && m_master >= 0) {
            short revents = fds[masterIndex].revents;
            if ((revents & POLLOUT) != 0) {
                m_output.Writable();
            }
            if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                OnReadable();
            }
        }
        RunTimers();
        // Last in the round, so what commands, bytes and timers have queued goes out before the
        // next wait.
        FlushOutput();
    }
}

void Device::PublishActivity(Activity::Kind kind, int64_t us) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A command not yet taken is work in hand.
    m_activity.kind = m_powerOnsAsked > 0 || m_hangUpAsked ? Activity::Kind::kBusy : kind;
    m_activity.until = Clock::now() + std::chrono::microseconds(std::max<int64_t>(us, 0));
}

// Gives the microseconds to the earliest of timer, output, idle piece and paced read: -1 if there
// is none, 0 if one is due. Something due in 1500 us gives 1501, and a timer five minutes away
// gives 60 s, after which the loop simply looks again.
int64_t Device::PollTimeoutUs() const {
    const auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (!m_timers.empty()) {
        next = std::min(next, m_timers.begin()->first);
    }
    Clock::time_point at;
    if (m_master >= 0 && m_output.NextDue(&at)) {
        next = std::min(next, at);
    }
    if (m_conversation.IdleDeadline(&at)) {
        next = std::min(next, at);
    }
    if (m_master >= 0 && m_readAllowed > now) {
        next = std::min(next, m_readAllowed);
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    if (next <= now) {
        return 0;
    }
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    // Rounded up: waking a little early would only mean another round.
    return std::min<int64_t>(us + 1, 60'000'000);
}

void Device::RunCommands() {
    int powerOns = 0;
    bool hangUp = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken and cleared in one step under the lock, then carried out without it, because
        // switching on locks the mutex itself.
        std::swap(powerOns, m_powerOnsAsked);
        std::swap(hangUp, m_hangUpAsked);
    }
    // Requests made for a line that is already closed are dropped here.
    for (; powerOns > 0 && m_master >= 0; --powerOns) {
        m_conversation.SwitchOn();
    }
    if (hangUp && m_master >= 0) Close("the line was pulled");
}

void Device::RunTimers() {
    // One at a time from the front: an action may add timers or clear them all.
    while (!m_timers.empty() && m_timers.begin()->first <= Clock::now()) {
        // Moved out and erased before it runs: a power cycle in the action clears m_timers, which
        // would destroy the function while it is running.
        auto action = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        action();
    }
    // A piece is complete after the line has been idle, not after this
    // thread was: bytes waiting unread (the machine held the thread up)
    // are no idle line.
    int waiting = 0;
    // FIONREAD tells how many bytes wait unread on the master. While there are some, the short
    // piece stays open and the next round reads them first.
    if (m_master < 0 || ::ioctl(m_master, FIONREAD, &waiting) != 0 || waiting == 0) {
        m_conversation.Tick(Clock::now());
    }
}

// For the device thread only, since m_timers has no lock. A negative delay counts as zero.
void Device::After(int ms, std::function<void()> action) {
    m_timers.emplace(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), std::move(action));
}

void Device::WatchForConfiguration() {
    // The settings of the other end change without any event on the master,
    // so look every quarter second until they match; only while switched off.
    After(250, [this] {
        int actual = 0;
        // Ends the watch once something else has switched the device on or the line has been
        // closed.
        if (m_conversation.GetState().phase != Phase::kOff) {
            return;
        }
        if (m_master >= 0 && LineAtSpeed(&actual)) {
            Record(EventKind::kStarted, "configured",
                   "line set up at " + std::to_string(actual) + " baud");
            After(m_options.powerOnWhenConfiguredMs, [this] {
                // Asked again after the delay, because SwitchOn on a running device would be a
                // power cycle.
                if (m_conversation.GetState().phase == Phase::kOff) {
                    m_conversation.SwitchOn();
                }
            });
        } else {
            WatchForConfiguration();
        }
    });
}

// Writes *actual in either case, so callers can report the speed they found.
bool Device::LineAtSpeed(int* actual) const {
    *actual = LineSpeed::Read(m_master);
    return *actual == m_options.baud;
}

void Device::OnReadable() {
    uint8_t buffer[kReadChunk];
    const size_t want = m_options.paced ? kPacedChunk : sizeof buffer;
    ssize_t n = ::read(m_master, buffer, want);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        // We hold the slave open ourselves, so this is not the wizard going
        // away; the line is unusable and polling it would spin.
        Record(EventKind::kError, "",
               n == 0 ? std::string("read: end of file") : "read: " + ErrnoText(errno));
        Close("the line failed");
        return;
    }
    const size_t count = static_cast<size_t>(n);
    // Counts all bytes read, including those ignored or refused below.
    Update([&] { m_activity.bytesRead += static_cast<int64_t>(count); });
    // 64 bytes at 19200 bit/s are 640 bit times, 33333 us before scaling; until then the loop does
    // not read again.
    if (m_options.paced) {
        // 8N1: ten bit times a byte.
        m_readAllowed =
            Clock::now() + m_output.Scaled(std::chrono::microseconds(static_cast<int64_t>(count) *
                                                                     10'000'000 / m_options.baud));
    }
    // Bytes for a switched-off device are read and dropped; left unread, they would keep the
    // master ready.
    if (m_conversation.GetState().phase == Phase::kOff) {
        Record(EventKind::kIgnored, "", std::to_string(count) + " bytes while switched off");
        return;
    }
    int speed = 0;
    if (!LineAtSpeed(&speed)) {
        Update([&] { m_refused += static_cast<int64_t>(count); });
        Record(EventKind::kRefused, "",
               std::to_string(count) + " bytes at " + std::to_string(speed) +
                   " bit/s; the device runs at " + std::to_string(m_options.baud));
        return;
    }
    m_conversation.OnBytes(buffer, count);
}

// Called by the conversation in each power-on. Timers and queued output go so that nothing of the
// old run speaks in the new one, while Sent(), Said() and Events() keep their history.
void Device::Restart() {
    m_timers.clear();
    m_output.Clear();
    Update([&] { m_stars = 0; });
    if (int error = 0; !m_image.Empty(&error)) {
        Record(EventKind::kError, "", "cannot empty the image file: " + ErrnoText(error));
    }
}

void Device::KeepImage(const uint8_t* data, size_t n) {
    // A failed write is only logged: the upload goes on, and the image in memory already holds
    // these bytes.
    if (int error = 0; !m_image.Append(data, n, &error)) {
        Record(EventKind::kError, "", "cannot write the image file: " + ErrnoText(error));
    }
}

void Device::Close(const std::string& why) {
    // Published before the close, so whoever sees the line drop finds the
    // device already marked gone.
    m_conversation.LineClosed();
    Update([&] { m_hungUp = true; });
    // The device holds the slave open as well, so both ends are closed here.
    for (int* fd : {&m_master, &m_slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // What is still pending was meant for the closed line.
    m_timers.clear();
    m_output.Clear();
    Record(EventKind::kHangUp, "", why);
}

// ---- the line out -------------------------------------------------------------

void Device::Queue(const std::string& bytes, const std::string& label,
                   const std::vector<LineModel::ForcedCut>& cuts) {
    if (m_master < 0) {
        return;
    }
    int speed = 0;
    // The speed is taken when the text is queued. The "garbled " prefix is what lets the run past
    // the speed check in Deliverable, and it also keeps a garbled star out of the star count.
    if (m_options.garbleWrongSpeed && !LineAtSpeed(&speed) && speed > 0) {
        // Garbled once, as the host will read it; cuts inside the word no
        // longer mean anything.
        m_output.Queue(WrongSpeedLine::Garble(bytes, m_options.baud, speed), "garbled " + label,
                       {});
        return;
    }
    m_output.Queue(bytes, label, cuts);
}

void Device::Echo(const std::string& bytes, bool ofImage) {
    if (m_master < 0) {
        return;
    }
    // Deliver looks for "image echo" anywhere in the label, so a garbled image echo is kept out of
    // Said() too.
    const std::string label = ofImage ? "image echo" : "echo";
    int speed = 0;
    if (m_options.garbleWrongSpeed && !LineAtSpeed(&speed) && speed > 0) {
        m_output.Interleave(WrongSpeedLine::Garble(bytes, m_options.baud, speed),
                            "garbled " + label);
        return;
    }
    m_output.Interleave(bytes, label);
}

void Device::FlushOutput() {
    int error = 0;
    if (m_master >= 0 && !m_output.Flush(&error)) {
        // A failed write is logged and the line stays open; closing is left to the reading side.
        Record(EventKind::kError, "", "write: " + ErrnoText(error));
    }
}

bool Device::Deliverable(const LineOutput::Run& run) {
    // Comes first, so a silent device holds back garbled runs too.
    if (m_options.silent) {
        Record(EventKind::kIgnored, run.label, "not sent: the device is silent");
        return false;
    }
    int speed = 0;
    if (run.label.rfind("garbled ", 0) == 0) {
        return true;
    }
    // Checked at sending, not at queueing, as the other end may have changed its speed in between.
    if (!LineAtSpeed(&speed)) {
        Record(EventKind::kRefused, run.label,
               "not sent: the line is at " + std::to_string(speed) + " bit/s; the device runs at " +
                   std::to_string(m_options.baud));
        return false;
    }
    return true;
}

ssize_t Device::Deliver(const LineOutput::Run& run, int* error) {
    // The write and its record are one step under the lock, so whoever has
    // seen the bytes on the line finds them in Sent() and Events() too.
    ssize_t n = 0;
    // Stamped before the write, so the recorded time is not later than the bytes' arrival.
    Event event{Clock::now(), EventKind::kSent, run.label, {}};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        n = ::write(m_master, run.bytes.data(), run.bytes.size());
        *error = errno;
        if (n > 0) {
            // A write may take only part of the run: just the first n bytes are recorded, and n
            // goes back to the caller. A star counts once its whole run is out.
            m_sent.append(run.bytes, 0, static_cast<size_t>(n));
            if (run.label.find("image echo") == std::string::npos)
                m_said.append(run.bytes, 0, static_cast<size_t>(n));
            if (static_cast<size_t>(n) == run.bytes.size() && run.label == "*") {
                ++m_stars;
            }
            event.text = Describe(run.bytes.substr(0, static_cast<size_t>(n)));
            m_events.push_back(event);
            // Raised by hand because Update would lock the mutex a second time.
            ++m_generation;
        }
    }
    if (n > 0) {
        m_changed.notify_all();
        if (m_options.onEvent) {
            m_options.onEvent(event);
        }
    }
    return n;
}

// Bytes delivered to the slave that the host has not read yet; 0 as well when the line is closed
// or the query fails.
int Device::Unread() {
    int unread = 0;
    return m_slave >= 0 && ::ioctl(m_slave, FIONREAD, &unread) == 0 ? unread : 0;
}

}  // namespace velkor::sim
