/*
 * Plays the loader's side of a firmware upload: it boots, prompts, erases, takes the image in
 * pieces and answers them, with faults mixed in as the options ask. SwitchOn resets the
 * conversation and sets a timer for the banner. From there OnBytes sorts what arrives by the
 * current phase, image bytes are cut into pieces, CompletePiece picks the answer to each and Say
 * puts it on the line. Nothing here blocks: a wait is a timer handed to the Line, and a power
 * cycle drops the pending ones.
 */
#include "sim/Conversation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace velkor::sim {
namespace {

constexpr size_t kPieceSize = 1024;
// A paced line carries the flood in chunks this big: about 33 ms of line at
// 19200 bit/s, fine enough for its timing and few wake-ups.
constexpr size_t kPacedChunk = 64;
constexpr size_t kFloodChunk = 4096;
// Compared with upper-cased input, so a record written with "ff" matches too. The length below
// leaves out the closing NUL and comes to 11.
constexpr char kEndRecord[] = ":00000001FF";
constexpr size_t kEndRecordLength = sizeof kEndRecord - 1;

const char kBanner[] =
    "\r\nVELKOR TNC flash loader 2.0\r\n"
    "Jumper J12 is fitted: the firmware can be replaced.\r\n";
const char kPrompt[] = "Erase flash and load new firmware (Y/N)? ";
const char kErasing[] = "Y\r\nErasing flash...";
const char kFileRequest[] = "\r\nSend FILE now\r\n";
const char kError[] = "\r\nERROR: flash write failed\r\n";
const char kJumper[] = "\r\nFlash programmed. Remove JUMPER J12 and switch the VELKOR off.\r\n";
const char kVerifyError[] = "\r\nVERIFY ERROR\r\n";

// Line noise as a cheap cable or a half-booted terminal makes it: NULs, high
// bytes and escape sequences. Nothing in it is, or ends or starts, an answer.
const unsigned char kNoise[] = {0x00, 0x1b, '[',  '2',  'J',  0x00, 0xff, 0x80, 0x1b, '[', '3',
                                '1',  'm',  0x07, 0xfe, 0x00, 0x1b, ']',  '0',  ';',  'v', 'k',
                                0x07, 0x01, 0x7f, 0x9b, 0x1b, '[',  '0',  'm',  0x00};

// Gives exactly count bytes of numbered lines. A line is 59 bytes, so a count of 100 builds two
// lines, 118 bytes, and the final resize cuts off the last 18.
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

}  // namespace

// Keeps references to both arguments, so the options and the line must outlive the conversation.
Conversation::Conversation(const DeviceOptions& options, Line& line)
    : m_options(options), m_line(line) {}

void Conversation::SetPhase(Phase phase) {
    m_line.Change([&] { m_state.phase = phase; });
}

// With faultyPowerOns at 2 the first and second power-on are faulty and the third runs clean
// through; zero or less makes every power-on faulty.
bool Conversation::Faulty() const {
    return m_options.faultyPowerOns <= 0 || m_powerOns <= m_options.faultyPowerOns;
}

void Conversation::SwitchOn() {
    // Read before the phase changes below, as it only serves to word the log entry.
    const bool cycle = m_state.phase != Phase::kOff;
    ++m_powerOns;
    // Drops the timers and output of the previous run first; an old erase timer would otherwise
    // send its file request into the new boot.
    m_line.Restart();
    m_pieceFill = 0;
    m_tail.clear();
    m_ended = false;
    m_idleArmed = false;
    m_deaf = false;
    m_echoedImage = 0;
    ++m_idleGeneration;
    m_line.Change([&] {
        m_state.phase = Phase::kBooting;
        m_state.image.clear();
        m_state.yCount = 0;
        m_state.pieces = 0;
        m_state.imageEnded = false;
    });
    m_line.Log(EventKind::kPowerOn, "", cycle ? "power cycle" : "power-on");
    int bannerMs = m_options.bootMs;
    if (m_options.floodBytes > 0 && m_options.floodRate > 0) {
        // Chunks on a timer, each as its share of the rate falls due.
        auto text = std::make_shared<const std::string>(FloodText(m_options.floodBytes));
        // The rate is in bytes per second: 9600 bytes at 1920 take 5000 ms, so the banner is due
        // after 5001 ms unless bootMs is longer.
        const auto floodMs = static_cast<int>(m_options.floodBytes * 1000 / m_options.floodRate);
        SendFloodFrom(text, 0, Clock::now());
        bannerMs = std::max(bannerMs, floodMs + 1);
    } else if (m_options.floodBytes > 0) {
        const std::string text = FloodText(m_options.floodBytes);
        const size_t chunk = m_options.paced ? kPacedChunk : kFloodChunk;
        // The whole flood is queued now and the banner only when its timer fires, so the banner
        // lines up behind it.
        for (size_t pos = 0; pos < text.size(); pos += chunk) {
            m_line.Queue(text.substr(pos, chunk), "flood", {});
        }
    }
    m_line.After(bannerMs, [this] { SendBanner(); });
}

// Works from the time since the start, not from a count of wake-ups, so a late timer catches up in
// one larger write. It runs one millisecond ahead: at 10000 bytes per second, 4 ms in, (4000 +
// 1000) * 10000 / 1000000 makes 50 bytes due. The shared pointer keeps the text alive from one
// timer to the next.
void Conversation::SendFloodFrom(std::shared_ptr<const std::string> text, size_t pos,
                                 Clock::time_point began) {
    // Whatever the rate says is due by now goes in one write; then the timer
    // for the next millisecond's share.
    const auto elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    const auto due = std::min(
        text->size(), static_cast<size_t>((elapsedUs + 1000) * m_options.floodRate / 1'000'000));
    // At a low rate a millisecond can be worth less than a byte; then nothing is sent and the next
    // round tries again.
    if (due > pos) m_line.Queue(text->substr(pos, due - pos), "flood", {});
    if (due >= text->size()) return;
    m_line.After(
        1, [this, text, due = std::max(due, pos), began] { SendFloodFrom(text, due, began); });
}

// Disarms the idle deadline too, so that no short piece is completed on a line that is gone.
void Conversation::LineClosed() {
    m_idleArmed = false;
    SetPhase(Phase::kGone);
}

void Conversation::SendBanner() {
    // Without a prompt there is no "Y" to wait for and no erase: the file request follows the
    // banner directly.
    if (m_options.noPrompt) {
        Say("banner", kBanner, "");
        SendFileRequest();
        return;
    }
    Say("banner", std::string(kBanner) + kPrompt, "N)");
    SetPhase(Phase::kPrompt);
}

// Reached from the erase timer or straight from the banner. Once the phase is kReceiving, each
// arriving byte counts as image, so the piece and end-record trackers have to start empty here.
void Conversation::SendFileRequest() {
    Say("FILE", kFileRequest, "FILE");
    m_pieceFill = 0;
    m_tail.clear();
    m_ended = false;
    SetPhase(Phase::kReceiving);
}

void Conversation::EchoBack(const uint8_t* data, size_t n, bool ofImage) {
    if (!ofImage) {
        m_line.Echo(std::string(reinterpret_cast<const char*>(data), n), false);
        return;
    }
    std::string back;
    // The count also moves on for bytes that are skipped, so echoFrom and echoUntil are positions
    // in the image: 10 and 20 echo bytes 10 to 19, counted from zero.
    for (size_t i = 0; i < n; ++i, ++m_echoedImage) {
        if (m_echoedImage < m_options.echoFrom) continue;
        if (m_options.echoUntil > 0 && m_echoedImage >= m_options.echoUntil) continue;
        const char c = static_cast<char>(data[i]);
        // With echoChangeEvery at 4, bytes 3, 7, 11 and so on come back with one bit flipped, "A"
        // as "a". What was gathered before goes out first to keep the order.
        if (m_options.echoChangeEvery > 0 && (m_echoedImage + 1) % m_options.echoChangeEvery == 0) {
            // A changed byte is no echo of what was sent: a host that takes
            // its own bytes out shows it.
            if (!back.empty()) m_line.Echo(back, true);
            back.clear();
            m_line.Echo(std::string(1, static_cast<char>(c ^ 0x20)), false);
            continue;
        }
        back.push_back(c);
    }
    if (!back.empty()) m_line.Echo(back, true);
}

void Conversation::OnBytes(const uint8_t* data, size_t n) {
    const Phase phase = m_state.phase;
    if (m_options.echo) {
        // As an echoing loader or adapter does: each byte goes back as it
        // arrives, whatever the device is saying at the time.
        EchoBack(data, n, phase == Phase::kReceiving || phase == Phase::kDone);
    }
    if (phase == Phase::kReceiving || phase == Phase::kDone) {
        OnImageBytes(data, n);
        return;
    }
    // Only a capital "Y" counts. It is counted while booting and erasing as well, though it starts
    // the erase only at the prompt of a device that is not deaf.
    const int ys = static_cast<int>(std::count(data, data + n, static_cast<uint8_t>('Y')));
    if (ys > 0) {
        m_line.Change([&] { m_state.yCount += ys; });
    }
    if (phase == Phase::kPrompt && ys > 0 && !m_deaf) {
        // Whatever follows the "Y" in the same burst falls into the erase.
        SetPhase(Phase::kErasing);
        Say("erasing", kErasing, "");
        m_line.After(m_options.eraseMs, [this] { SendFileRequest(); });
        return;
    }
    m_line.Log(EventKind::kIgnored, "", std::to_string(n) + " bytes while not listening");
}

// Takes the half-open range from "from" up to but not including "upTo"; an empty range changes
// nothing and wakes no one.
void Conversation::Record(const uint8_t* data, size_t from, size_t upTo) {
    if (upTo <= from) {
        return;
    }
    m_line.Change([&] { m_state.image.insert(m_state.image.end(), data + from, data + upTo); });
    m_line.KeepImage(data + from, upTo - from);
}

void Conversation::OnImageBytes(const uint8_t* data, size_t n) {
    int64_t total = static_cast<int64_t>(m_state.image.size());
    m_line.Log(
        EventKind::kReceived, "",
        std::to_string(n) + " bytes, total " + std::to_string(total + static_cast<int64_t>(n)));
    // Bytes before this index are already recorded. With 1000 bytes in the piece and a burst of
    // 100, data[0, 24) is recorded and completes the piece, and data[24, 100) is recorded after
    // the loop as the start of the next.
    size_t recorded = 0;
    for (size_t i = 0; i < n; ++i) {
        ++m_pieceFill;
        ++total;
        bool endedBySize = false;
        if (!m_ended) {
            m_tail.push_back(static_cast<char>(std::toupper(data[i])));
            // Keeps just the last 11 characters, across bursts, so an end record split between two
            // reads is still found.
            if (m_tail.size() > kEndRecordLength) {
                m_tail.erase(0, m_tail.size() - kEndRecordLength);
            }
            if (m_tail == kEndRecord) {
                m_ended = true;
                m_line.Log(EventKind::kImageEnd, "",
                           "Intel HEX end record after " + std::to_string(total) + " bytes");
            } else if (m_options.imageSize > 0 && total == m_options.imageSize) {
                m_ended = true;
                // A known size closes the piece at once. The end record does not: a line end may
                // still follow it, so a short last piece waits for the idle deadline.
                endedBySize = true;
                m_line.Log(EventKind::kImageEnd, "",
                           "image size of " + std::to_string(total) + " bytes");
            }
            if (m_ended) {
                m_line.Change([&] { m_state.imageEnded = true; });
            }
        }
        if (m_pieceFill == kPieceSize || endedBySize) {
            // Recorded before the piece completes, so whoever sees the answer finds the piece's
            // bytes in the image.
            Record(data, recorded, i + 1);
            recorded = i + 1;
            CompletePiece(m_pieceFill == kPieceSize);
            if (!m_line.Open()) {
                return;  // hung up: the rest never arrived
            }
            if (m_state.phase != Phase::kReceiving && m_state.phase != Phase::kDone) {
                return;  // started again: the rest fell into its boot
            }
        }
    }
    Record(data, recorded, n);
    m_lastImageByte = Clock::now();
    // A burst that ends exactly on a piece boundary leaves nothing open, and no empty piece is
    // counted later.
    m_idleArmed = m_pieceFill > 0;
    ArmIdleEnd();
}

void Conversation::ArmIdleEnd() {
    // Raised on every burst, even when no timer is set, which turns timers from earlier bursts
    // stale: they compare their own number and do nothing.
    const uint64_t generation = ++m_idleGeneration;
    if (m_options.idleEndAfterPiece <= 0 || !Faulty()) return;
    if (m_state.pieces < m_options.idleEndAfterPiece) return;
    m_line.After(m_options.idleEndMs > 0 ? m_options.idleEndMs : 3000, [this, generation] {
        if (generation != m_idleGeneration || m_state.phase != Phase::kReceiving) return;
        // Nothing for too long: it takes what it has for the whole.
        SetPhase(Phase::kDone);
        Say("JUMPER", kJumper, "JUMPER");
    });
}

// Leaves *at untouched when it returns false. The deadline moves on with each burst, as it counts
// from the last one.
bool Conversation::IdleDeadline(Clock::time_point* at) const {
    if (!m_idleArmed) {
        return false;
    }
    *at = m_lastImageByte + std::chrono::milliseconds(m_options.pieceIdleMs);
    return true;
}

void Conversation::Tick(Clock::time_point now) {
    Clock::time_point due;
    if (IdleDeadline(&due) && now >= due) {
        CompletePiece(false);
    }
}

// Counts the piece and picks one outcome, in this order: hang-up, restart, error, early "JUMPER",
// packed end, then the plain star and end. Pieces count from 1, so an option left at 0 matches
// none.
void Conversation::CompletePiece(bool full) {
    const size_t bytes = m_pieceFill;
    m_pieceFill = 0;
    m_idleArmed = false;
    int piece = 0;
    m_line.Change([&] { piece = ++m_state.pieces; });
    m_line.Log(EventKind::kPiece, "",
               "piece " + std::to_string(piece) + ": " + std::to_string(bytes) + " bytes");
    // After the end, pieces are still counted but no longer answered.
    if (m_state.phase != Phase::kReceiving) {
        return;
    }
    const bool faulty = Faulty();
    if (faulty && m_options.hangUpAfterPiece == piece) {
        m_line.Close("hang-up after piece " + std::to_string(piece));
        return;
    }
    if (faulty && m_options.restartAfterPiece == piece) {
        // A power glitch: the banner and the prompt again, after its boot.
        const bool stays = m_options.restartStays;
        SwitchOn();
        // Set after SwitchOn, which clears it.
        m_deaf = stays;
        return;
    }
    // Packed, the star comes first and the answer with it, in one write.
    const std::string star = m_options.packStar ? "*" : "";
    if (faulty && m_options.errorAfterPiece == piece) {
        // The phase changes before the delay, so image bytes that arrive meanwhile are recorded
        // without an answer.
        SetPhase(Phase::kDone);
        if (m_options.errorDelayMs > 0) {
            m_line.After(m_options.errorDelayMs, [this] { Say("ERROR", kError, "ERROR"); });
            return;
        }
        Say(star + "ERROR", star + kError, "ERROR");
        return;
    }
    if (faulty && m_options.jumperAfterPiece == piece) {
        Say(star + "JUMPER", star + kJumper, "JUMPER");
        SetPhase(Phase::kDone);
        return;
    }
    // Packed, the end is announced at once without the programMs wait, and with a star even when
    // the last piece is short.
    if (m_ended && m_options.packStar && !m_options.errorAtEnd) {
        SetPhase(Phase::kDone);
        Say("*JUMPER", star + kJumper, "JUMPER");
        return;
    }
    if (full) {
        Say("*", "*", "*");
    }
    if (m_ended) {
        SetPhase(Phase::kDone);
        if (faulty && m_options.quietAtEnd) return;
        // The fault state is captured by value, as it stood when the piece completed.
        m_line.After(m_options.programMs, [this, faulty] {
            if (faulty && m_options.errorAtEnd) {
                Say("ERROR", kError, "ERROR");
                return;
            }
            Say("JUMPER", kJumper, "JUMPER");
            if (faulty && m_options.errorAfterJumperMs > 0)
                m_line.After(m_options.errorAfterJumperMs,
                             [this] { Say("ERROR", kVerifyError, "ERROR"); });
        });
    }
}

// Queues the text, with noise around it if asked. The keyword locates the word that stutter and
// cuts work on; an empty one, or a single character such as "*", has no inside to cut.
void Conversation::Say(const std::string& label, const std::string& text,
                       const std::string& keyword) {
    const std::string noise(reinterpret_cast<const char*>(kNoise), sizeof kNoise);
    if (m_options.noise) {
        m_line.Queue(noise, "noise", {});
    }
    // Cuts inside the word itself: the part before and the part after are
    // each harmless, only the whole word is an answer.
    std::vector<LineModel::ForcedCut> cuts;
    size_t at = keyword.size() >= 2 ? text.find(keyword) : std::string::npos;
    std::string said = text;
    if (m_options.stutter && at != std::string::npos) {
        // "JUMPER" becomes "JJUMPER", and the position moves on by one so that cuts are still
        // measured from the whole word.
        said.insert(at, 1, keyword[0]);
        ++at;
    }
    // The gap is real time; the model's times are scaled.
    const auto gap = std::chrono::microseconds(static_cast<int64_t>(
        std::max(m_options.splitGapMs, 1) * 1000.0 / std::max(m_options.lineTimeScale, 1e-9)));
    if (at != std::string::npos) {
        if (m_options.splitAnswers) {
            // "JUMPER" is cut as "JUM" and "PER", "ERROR" as "ER" and "ROR".
            cuts.push_back({at + keyword.size() / 2, gap});
        }
        if (m_options.cutAnswer == keyword && m_options.cutAnswerAt > 0 &&
            static_cast<size_t>(m_options.cutAnswerAt) < keyword.size()) {
            cuts.push_back({at + static_cast<size_t>(m_options.cutAnswerAt), gap});
        }
        // Both cuts can apply, and the second may lie nearer the front: in "JUMPER" a cut at 1 has
        // to go before the middle one at 3.
        std::sort(cuts.begin(), cuts.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
    }
    m_line.Queue(said, label, cuts);
    if (m_options.noise) {
        m_line.Queue(noise, "noise", {});
    }
}

}  // namespace velkor::sim
