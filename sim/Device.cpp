#include "sim/Device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "sim/LineSpeed.h"

namespace velkor::sim {
namespace {

constexpr size_t kPieceSize = 1024;
constexpr size_t kReadChunk = 4096;
// A paced line is read and written in chunks this big: about 33 ms of line at
// 19200 bit/s, fine enough for the pieces' timing and few wake-ups.
constexpr size_t kPacedChunk = 64;
constexpr size_t kFloodChunk = 4096;
constexpr char kEndRecord[] = ":00000001FF";
constexpr size_t kEndRecordLength = sizeof kEndRecord - 1;
// How long a run written waits for the host to read it before the next one
// goes anyway (nobody has the port open, or the host is stuck). The kernel
// moves written bytes to the slave's input queue a moment after write()
// returns (measured: about 15 us, more under load), so an empty queue proves
// the host has read them only once they have been seen there; the device
// looks for them for kArrivalSpin right after the write. When it missed them
// (a quick reader, or a slow move) an empty queue counts after kReadSettle.
constexpr auto kReadWait = std::chrono::milliseconds(250);
constexpr auto kArrivalSpin = std::chrono::microseconds(200);
constexpr auto kReadSettle = std::chrono::milliseconds(5);

const char kBanner[] =
    "\r\nVELKOR TNC flash loader 2.0\r\n"
    "Jumper J12 is fitted: the firmware can be replaced.\r\n";
const char kPrompt[] = "Erase flash and load new firmware (Y/N)? ";
const char kErasing[] = "Y\r\nErasing flash...";
const char kFileRequest[] = "\r\nSend FILE now\r\n";
const char kError[] = "\r\nERROR: flash write failed\r\n";
const char kJumper[] = "\r\nFlash programmed. Remove JUMPER J12 and switch the VELKOR off.\r\n";

// Line noise as a cheap cable or a half-booted terminal makes it: NULs, high
// bytes and escape sequences. Nothing in it is, or ends or starts, an answer.
const unsigned char kNoise[] = {0x00, 0x1b, '[',  '2',  'J',  0x00, 0xff, 0x80, 0x1b, '[', '3',
                                '1',  'm',  0x07, 0xfe, 0x00, 0x1b, ']',  '0',  ';',  'v', 'k',
                                0x07, 0x01, 0x7f, 0x9b, 0x1b, '[',  '0',  'm',  0x00};

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string FloodText(int64_t count) {
    std::string text;
    text.reserve(static_cast<size_t>(count));
    for (int line = 0; static_cast<int64_t>(text.size()) < count; ++line) {
        char buffer[80];
        int n = std::snprintf(buffer, sizeof buffer,
                              "flood %07d the quick brown fox jumps over the lazy dog\r\n", line);
        text.append(buffer, static_cast<size_t>(n));
    }
    text.resize(static_cast<size_t>(count));
    return text;
}

// For the log: short writes as they are, long ones by size.
std::string Describe(const std::string& bytes) {
    if (bytes.size() > 256) {
        return std::to_string(bytes.size()) + " bytes";
    }
    return bytes;
}

}  // namespace

Device::Device(Options options)
    : m_options(std::move(options)), m_model(m_options.line, m_options.baud, m_options.paced) {}

Device::~Device() { Stop(); }

template <typename F>
void Device::Update(F&& change) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        ++m_generation;
    }
    m_changed.notify_all();
}

void Device::Log(EventKind kind, const std::string& label, const std::string& text) {
    Event event{Clock::now(), kind, label, text};
    Update([&] { m_events.push_back(event); });
    if (m_options.onEvent) {
        m_options.onEvent(event);
    }
}

bool Device::Start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    auto fail = [this](const std::string& what) {
        m_lastError = what;
        for (int* fd : {&m_master, &m_slave, &m_wake, &m_imageFd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        m_link.Remove();
        m_slavePath.clear();
        return false;
    };

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        return fail("cannot create a pseudo-terminal: " + ErrnoText(errno));
    }
    if (::fcntl(m_master, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0) {
        return fail("cannot set up the pseudo-terminal: " + ErrnoText(errno));
    }
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        return fail("cannot unlock the pseudo-terminal: " + ErrnoText(errno));
    }
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        return fail("cannot open " + m_slavePath + ": " + ErrnoText(errno));
    }
    // Raw, once, before anyone else can open it. This is the slave's own
    // setting: from here on only the wizard changes it.
    struct termios settings {};
    if (::tcgetattr(m_slave, &settings) != 0) {
        return fail("cannot read the settings of " + m_slavePath + ": " + ErrnoText(errno));
    }
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0) {
        return fail("cannot set " + m_slavePath + " to raw mode: " + ErrnoText(errno));
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        return fail("cannot create an eventfd: " + ErrnoText(errno));
    }
    if (!m_options.imagePath.empty()) {
        m_imageFd =
            ::open(m_options.imagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_imageFd < 0) {
            return fail("cannot write the image to " + m_options.imagePath + ": " +
                        ErrnoText(errno));
        }
    }
    std::string error;
    if (!m_link.Publish(m_options.portDir, m_options.com, m_slavePath, m_options.replaceLink,
                        &error)) {
        return fail(error);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_stop = false;
    }
    Log(EventKind::kStarted, "", m_slavePath);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Device::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return;
        }
        m_running = false;
        m_stop = true;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    for (int* fd : {&m_master, &m_slave, &m_wake, &m_imageFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_link.Remove();
}

bool Device::PowerOn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        return false;
    }
    m_commands.push_back(Command::kPowerOn);
    uint64_t one = 1;
    return ::write(m_wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool Device::HangUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        return false;
    }
    m_commands.push_back(Command::kHangUp);
    uint64_t one = 1;
    return ::write(m_wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

Device::Phase Device::GetPhase() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_phase;
}

std::vector<uint8_t> Device::Image() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

std::string Device::Sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

int Device::YCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_yCount;
}

int Device::PiecesReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces;
}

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
    return m_imageEnded;
}

bool Device::HungUp() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hungUp;
}

std::vector<Device::Event> Device::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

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
    if (m_options.powerOnAfterMs >= 0) {
        After(m_options.powerOnAfterMs, [this] { SwitchOn(); });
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
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {m_wake, POLLIN, 0};
        int masterIndex = -1;
        if (m_master >= 0) {
            short events = 0;
            if (Clock::now() >= m_readAllowed) {
                events |= POLLIN;
            }
            if (m_waitWritable && !m_output.empty()) {
                events |= POLLOUT;
            }
            masterIndex = static_cast<int>(count);
            fds[count++] = {m_master, events, 0};
        }
        const int64_t us = PollTimeoutUs();
        timespec timeout{static_cast<time_t>(us / 1'000'000),
                         static_cast<long>(us % 1'000'000) * 1000};
        int ready = ::ppoll(fds, count, us < 0 ? nullptr : &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            Log(EventKind::kError, "", "poll: " + ErrnoText(errno));
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(m_wake, &value, sizeof value);
        }
        RunCommands();
        if (ready > 0 && masterIndex >= 0 && m_master >= 0) {
            short revents = fds[masterIndex].revents;
            if ((revents & POLLOUT) != 0) {
                m_waitWritable = false;
            }
            if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                OnReadable();
            }
        }
        RunTimers();
        FlushOutput();
    }
}

int64_t Device::PollTimeoutUs() const {
    const auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (!m_timers.empty()) {
        next = std::min(next, m_timers.begin()->first);
    }
    if (!m_output.empty() && !m_waitWritable && m_master >= 0) {
        Clock::time_point due =
            std::max(m_output.front().due, m_wroteAt + m_output.front().spacing);
        if (FrontWaitsForRead()) {
            // The host's read leaves no trace on the master: look again
            // soon, finely at first, as a reader usually takes well under a
            // millisecond.
            const auto step = now - m_wroteAt < std::chrono::milliseconds(2)
                                  ? std::chrono::microseconds(100)
                                  : std::chrono::microseconds(1000);
            due = std::max(due, now + step);
        }
        next = std::min(next, due);
    }
    if (m_idleArmed) {
        next = std::min(next, m_lastImageByte + std::chrono::milliseconds(m_options.pieceIdleMs));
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
    std::vector<Command> commands;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        commands.swap(m_commands);
    }
    for (Command command : commands) {
        switch (command) {
            case Command::kPowerOn:
                if (m_master >= 0) {
                    SwitchOn();
                }
                break;
            case Command::kHangUp:
                if (m_master >= 0) {
                    CloseLine("hang-up on request");
                }
                break;
        }
    }
}

void Device::RunTimers() {
    const auto now = Clock::now();
    // One at a time from the front: an action may add timers or clear them all.
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        auto action = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        action();
    }
    if (m_idleArmed && now >= m_lastImageByte + std::chrono::milliseconds(m_options.pieceIdleMs)) {
        CompletePiece(false);
    }
}

void Device::After(int ms, std::function<void()> action) {
    m_timers.emplace(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), std::move(action));
}

void Device::WatchForConfiguration() {
    // The settings of the other end change without any event on the master,
    // so look every quarter second until they match; only while switched off.
    After(250, [this] {
        int actual = 0;
        if (GetPhase() != Phase::kOff) return;
        if (m_master >= 0 && LineAtSpeed(&actual)) {
            Log(EventKind::kStarted, "configured",
                "line set up at " + std::to_string(actual) + " baud");
            After(m_options.powerOnWhenConfiguredMs, [this] {
                if (GetPhase() == Phase::kOff) SwitchOn();
            });
        } else {
            WatchForConfiguration();
        }
    });
}

std::chrono::microseconds Device::WireTime(size_t bytes) const {
    // 8N1: ten bit times a byte.
    return std::chrono::duration_cast<std::chrono::microseconds>(Scaled(
        std::chrono::microseconds(static_cast<int64_t>(bytes) * 10'000'000 / m_options.baud)));
}

Device::Clock::duration Device::Scaled(std::chrono::microseconds lineTime) const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(
        static_cast<double>(lineTime.count()) * m_options.lineTimeScale));
}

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
        Log(EventKind::kError, "",
            n == 0 ? std::string("read: end of file") : "read: " + ErrnoText(errno));
        CloseLine("the line failed");
        return;
    }
    const size_t count = static_cast<size_t>(n);
    if (m_options.paced) {
        m_readAllowed = Clock::now() + WireTime(count);
    }
    Phase phase = GetPhase();
    if (phase == Phase::kOff) {
        Log(EventKind::kIgnored, "", std::to_string(count) + " bytes while switched off");
        return;
    }
    int speed = 0;
    if (!LineAtSpeed(&speed)) {
        Update([&] { m_refused += static_cast<int64_t>(count); });
        Log(EventKind::kRefused, "",
            std::to_string(count) + " bytes at " + std::to_string(speed) +
                " bit/s; the device runs at " + std::to_string(m_options.baud));
        return;
    }
    OnBytes(buffer, count);
}

void Device::OnBytes(const uint8_t* data, size_t n) {
    if (m_options.echo) {
        Queue(std::string(reinterpret_cast<const char*>(data), n), "echo");
    }
    Phase phase = GetPhase();
    if (phase == Phase::kReceiving || phase == Phase::kDone) {
        OnImageBytes(data, n);
        return;
    }
    int ys = static_cast<int>(std::count(data, data + n, static_cast<uint8_t>('Y')));
    if (ys > 0) {
        Update([&] { m_yCount += ys; });
    }
    if (phase == Phase::kPrompt && ys > 0) {
        // Whatever follows the "Y" in the same burst falls into the erase.
        Update([&] { m_phase = Phase::kErasing; });
        Say("erasing", kErasing, "");
        After(m_options.eraseMs, [this] { SendFileRequest(); });
        return;
    }
    Log(EventKind::kIgnored, "", std::to_string(n) + " bytes while not listening");
}

void Device::SwitchOn() {
    const bool cycle = GetPhase() != Phase::kOff;
    m_timers.clear();
    m_output.clear();
    m_waitWritable = false;
    m_awaitRead = false;
    m_lineFree = Clock::time_point{};
    m_pieceFill = 0;
    m_tail.clear();
    m_ended = false;
    m_idleArmed = false;
    Update([&] {
        m_phase = Phase::kBooting;
        m_image.clear();
        m_yCount = 0;
        m_pieces = 0;
        m_stars = 0;
        m_imageEnded = false;
    });
    if (m_imageFd >= 0 && (::ftruncate(m_imageFd, 0) != 0 || ::lseek(m_imageFd, 0, SEEK_SET) < 0)) {
        Log(EventKind::kError, "", "cannot empty the image file: " + ErrnoText(errno));
    }
    Log(EventKind::kPowerOn, "", cycle ? "power cycle" : "power-on");
    if (m_options.floodBytes > 0) {
        const std::string text = FloodText(m_options.floodBytes);
        const size_t chunk = m_options.paced ? kPacedChunk : kFloodChunk;
        for (size_t pos = 0; pos < text.size(); pos += chunk) {
            Queue(text.substr(pos, chunk), "flood");
        }
    }
    After(m_options.bootMs, [this] { SendBanner(); });
}

void Device::SendBanner() {
    if (m_options.noPrompt) {
        Say("banner", kBanner, "");
        SendFileRequest();
        return;
    }
    Say("banner", std::string(kBanner) + kPrompt, "N)");
    Update([&] { m_phase = Phase::kPrompt; });
}

void Device::SendFileRequest() {
    Say("FILE", kFileRequest, "FILE");
    m_pieceFill = 0;
    m_tail.clear();
    m_ended = false;
    Update([&] { m_phase = Phase::kReceiving; });
}

void Device::OnImageBytes(const uint8_t* data, size_t n) {
    size_t recorded = 0;
    auto record = [&](size_t upTo) {
        if (upTo <= recorded) {
            return;
        }
        const uint8_t* from = data + recorded;
        const size_t length = upTo - recorded;
        Update([&] { m_image.insert(m_image.end(), from, from + length); });
        if (m_imageFd >= 0) {
            size_t done = 0;
            while (done < length) {
                ssize_t w = ::write(m_imageFd, from + done, length - done);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    Log(EventKind::kError, "", "cannot write the image file: " + ErrnoText(errno));
                    ::close(m_imageFd);
                    m_imageFd = -1;
                    break;
                }
                done += static_cast<size_t>(w);
            }
        }
        recorded = upTo;
    };

    int64_t total = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        total = static_cast<int64_t>(m_image.size());
    }
    Log(EventKind::kReceived, "",
        std::to_string(n) + " bytes, total " + std::to_string(total + static_cast<int64_t>(n)));

    for (size_t i = 0; i < n; ++i) {
        ++m_pieceFill;
        ++total;
        bool endedBySize = false;
        if (!m_ended) {
            m_tail.push_back(static_cast<char>(std::toupper(data[i])));
            if (m_tail.size() > kEndRecordLength) {
                m_tail.erase(0, m_tail.size() - kEndRecordLength);
            }
            if (m_tail == kEndRecord) {
                m_ended = true;
                Log(EventKind::kImageEnd, "",
                    "Intel HEX end record after " + std::to_string(total) + " bytes");
            } else if (m_options.imageSize > 0 && total == m_options.imageSize) {
                m_ended = true;
                endedBySize = true;
                Log(EventKind::kImageEnd, "", "image size of " + std::to_string(total) + " bytes");
            }
            if (m_ended) {
                Update([&] { m_imageEnded = true; });
            }
        }
        if (m_pieceFill == kPieceSize || endedBySize) {
            record(i + 1);
            CompletePiece(m_pieceFill == kPieceSize);
            if (m_master < 0) {
                return;  // hung up: the rest never arrived
            }
        }
    }
    record(n);
    m_lastImageByte = Clock::now();
    m_idleArmed = m_pieceFill > 0;
}

void Device::CompletePiece(bool full) {
    const size_t bytes = m_pieceFill;
    m_pieceFill = 0;
    m_idleArmed = false;
    int piece = 0;
    Phase phase = Phase::kOff;
    Update([&] {
        piece = ++m_pieces;
        phase = m_phase;
    });
    Log(EventKind::kPiece, "",
        "piece " + std::to_string(piece) + ": " + std::to_string(bytes) + " bytes");
    if (phase != Phase::kReceiving) {
        return;
    }
    if (m_options.hangUpAfterPiece == piece) {
        CloseLine("hang-up after piece " + std::to_string(piece));
        return;
    }
    if (m_options.errorAfterPiece == piece) {
        Say("ERROR", kError, "ERROR");
        Update([&] { m_phase = Phase::kDone; });
        return;
    }
    if (m_options.jumperAfterPiece == piece) {
        Say("JUMPER", kJumper, "JUMPER");
        Update([&] { m_phase = Phase::kDone; });
        return;
    }
    if (full) {
        Say("*", "*", "*");
    }
    if (m_ended) {
        Update([&] { m_phase = Phase::kDone; });
        After(m_options.programMs, [this] {
            if (m_options.errorAtEnd) {
                Say("ERROR", kError, "ERROR");
            } else {
                Say("JUMPER", kJumper, "JUMPER");
            }
        });
    }
}

void Device::CloseLine(const std::string& why) {
    // Published before the close, so whoever sees the line drop finds the
    // device already marked gone.
    Update([&] {
        m_phase = Phase::kGone;
        m_hungUp = true;
    });
    for (int* fd : {&m_master, &m_slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_timers.clear();
    m_output.clear();
    m_awaitRead = false;
    m_idleArmed = false;
    Log(EventKind::kHangUp, "", why);
}

// ---- what the device says ---------------------------------------------------

void Device::Say(const std::string& label, const std::string& text, const std::string& keyword) {
    const std::string noise(reinterpret_cast<const char*>(kNoise), sizeof kNoise);
    if (m_options.noise) {
        Queue(noise, "noise");
    }
    // Cuts inside the word itself: the part before and the part after are
    // each harmless, only the whole word is an answer.
    std::vector<LineModel::ForcedCut> cuts;
    const size_t at = keyword.size() >= 2 ? text.find(keyword) : std::string::npos;
    // The gap is real time; the model's times are scaled.
    const auto gap = std::chrono::microseconds(static_cast<int64_t>(
        std::max(m_options.splitGapMs, 1) * 1000.0 / std::max(m_options.lineTimeScale, 1e-9)));
    if (at != std::string::npos) {
        if (m_options.splitAnswers) {
            cuts.push_back({at + keyword.size() / 2, gap});
        }
        if (m_options.cutAnswer == keyword && m_options.cutAnswerAt > 0 &&
            static_cast<size_t>(m_options.cutAnswerAt) < keyword.size()) {
            cuts.push_back({at + static_cast<size_t>(m_options.cutAnswerAt), gap});
        }
        std::sort(cuts.begin(), cuts.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
    }
    Queue(text, label, cuts);
    if (m_options.noise) {
        Queue(noise, "noise");
    }
}

void Device::Queue(const std::string& bytes, const std::string& label,
                   const std::vector<LineModel::ForcedCut>& cuts) {
    if (bytes.empty() || m_master < 0) {
        return;
    }
    // The message begins to cross once the line is free; its runs are handed
    // over as the model says, never before the runs queued ahead of them.
    const auto now = Clock::now();
    const bool busy = m_lineFree > now;
    const auto start = busy ? m_lineFree : now;
    Clock::time_point last = m_output.empty() ? m_wroteDue : m_output.back().due;
    size_t offset = 0;
    for (const LineModel::Run& run : m_model.Cut(bytes, cuts)) {
        const auto due = std::max(last, start + Scaled(run.at));
        // On an idle line the first run owes nothing to what went before.
        const auto spacing = offset > 0 || busy ? due - last : Clock::duration(0);
        m_output.push_back(
            Pending{bytes.substr(offset, run.length), label, due, offset > 0, spacing});
        last = due;
        offset += run.length;
    }
    m_lineFree = start + Scaled(m_model.Busy(bytes.size()));
}

bool Device::FrontWaitsForRead() const {
    return m_awaitRead && !m_output.empty() && (m_model.CutsWrites() || m_output.front().cut);
}

bool Device::HostHasRead(Clock::time_point now) {
    int unread = 0;
    if (::ioctl(m_slave, FIONREAD, &unread) != 0) {
        return true;
    }
    if (unread > 0) {
        m_sawUnread = true;
    }
    const auto waited = now - m_wroteAt;
    return (unread == 0 && (m_sawUnread || waited >= kReadSettle)) || waited >= kReadWait;
}

void Device::FlushOutput() {
    while (!m_output.empty() && m_master >= 0 && !m_waitWritable) {
        const auto now = Clock::now();
        if (now < m_output.front().due || now < m_wroteAt + m_output.front().spacing) {
            return;
        }
        if (FrontWaitsForRead() && !HostHasRead(now)) {
            return;
        }
        m_awaitRead = false;
        Pending& item = m_output.front();
        if (m_options.silent) {
            Log(EventKind::kIgnored, item.label, "not sent: the device is silent");
            m_output.pop_front();
            continue;
        }
        int speed = 0;
        if (!LineAtSpeed(&speed)) {
            Log(EventKind::kRefused, item.label,
                "not sent: the line is at " + std::to_string(speed) +
                    " bit/s; the device runs at " + std::to_string(m_options.baud));
            m_output.pop_front();
            continue;
        }
        // One write() for the whole run. The write and its record are one
        // step under the lock, so whoever has seen the bytes on the line
        // finds them in Sent() and Events() too.
        ssize_t n = 0;
        int error = 0;
        Event event{now, EventKind::kSent, item.label, {}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = ::write(m_master, item.bytes.data(), item.bytes.size());
            error = errno;
            if (n > 0) {
                m_sent.append(item.bytes, 0, static_cast<size_t>(n));
                if (static_cast<size_t>(n) == item.bytes.size() && item.label == "*") {
                    ++m_stars;
                }
                event.text = Describe(item.bytes.substr(0, static_cast<size_t>(n)));
                m_events.push_back(event);
                ++m_generation;
            }
        }
        if (n < 0) {
            if (error == EAGAIN || error == EINTR) {
                m_waitWritable = error == EAGAIN;
                return;
            }
            Log(EventKind::kError, item.label, "write: " + ErrnoText(error));
            m_output.clear();
            return;
        }
        m_changed.notify_all();
        if (m_options.onEvent) {
            m_options.onEvent(event);
        }
        const size_t written = static_cast<size_t>(n);
        m_wroteDue = item.due;
        if (written < item.bytes.size()) {
            // The line's buffer is full (nobody is reading): the rest goes
            // when there is room again.
            item.bytes.erase(0, written);
            item.spacing = Clock::duration(0);
            m_waitWritable = true;
        } else {
            m_output.pop_front();
        }
        m_awaitRead = true;
        m_sawUnread = false;
        m_wroteAt = Clock::now();
        if (FrontWaitsForRead()) {
            while (!m_sawUnread && Clock::now() - m_wroteAt < kArrivalSpin) {
                int unread = 0;
                m_sawUnread = ::ioctl(m_slave, FIONREAD, &unread) == 0 && unread > 0;
            }
        }
    }
}

}  // namespace velkor::sim
