// Takes the wizard's own bytes out of what the line gives back, so that only
// the device's words can end a wait. A loop-back adapter, an RS-485
// half-duplex converter or a radio hands every byte sent back to the
// receiver; a firmware image may hold "REMOVE JUMPER" or "ERROR" among its
// own messages, and heard back it must not pass for the VELKOR's answer.
//
// Principles of operation:
//  - Every piece the wizard writes is told to the filter (Sent) before any
//    of its echo can arrive. Its bytes are expected back, in order, for a
//    while: the time the piece takes on the wire at the line's speed plus
//    kEchoSlackMs, and while its echo comes, kEchoSlackMs after its latest
//    byte. Bytes whose time has passed are no longer expected, so a line
//    that stops echoing costs nothing after that.
//  - While an echo flows, a byte that is the next one expected is echo.
//    Anywhere else a byte that could be echo (it occurs among the bytes
//    expected, or the last kBack taken) is held back, and so is everything
//    behind it, until an echo run is proven: kProof bytes in a row that match
//    what was sent near where the echo stood (kFarProof further away, where
//    a text-like image repeats itself), or that end exactly at the last byte
//    sent. The bytes before the run are the device's, in the order they
//    came; bytes the run skipped were lost or changed on the way; a run found
//    behind where the echo stood means the last bytes taken as echo were in
//    fact the device's (they happened to equal what was expected), and they
//    go on first.
//  - An echo interrupted by the device holds what follows for kHoldMs, so
//    the device's words keep their order whatever the echo does; a byte held
//    for a run that never comes is the device's after kHoldMs. So nothing the
//    device says is lost, and at most it waits kHoldMs.
//  - Bytes that cannot be echo go on at once: a device on a line that never
//    echoes is never slowed, and nothing is held once everything sent has
//    come back or its time has passed (the waits after the last piece).
//  - An echo byte that differs from the byte sent in its place (the run
//    resumes right behind as many strange bytes as it skipped) is counted as
//    changed: a line that alters bytes would alter the firmware too.
//  - Pure: no clock of its own, no system calls. Callers pass the time in
//    ms, and with received bytes the last moment the line had nothing on
//    its way before them: echo that came in time is not late for having
//    waited in the machine, and is judged against that moment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class EchoFilter {
public:
    // Bytes in a row that prove an echo near where it was expected.
    static constexpr size_t kProof = 4;
    // Right where the echo was expected.
    static constexpr size_t kAtProof = 2;
    // Further away: a firmware image of text repeats short runs.
    static constexpr size_t kFarProof = 12;
    static constexpr int64_t kNear = 8;
    // How many bytes already taken as echo a run may be found behind.
    static constexpr size_t kBack = 16;
    // How long held bytes wait for their run: a USB adapter's latency timer
    // (16 ms) twice over.
    static constexpr int64_t kHoldMs = 40;
    // Held bytes beyond this many go on at once, the oldest first.
    static constexpr size_t kMaxHeld = 64;
    // How long after it should have crossed the wire a sent byte may still
    // come back (an adapter's latency timer, a converter's turn-around).
    static constexpr int64_t kEchoSlackMs = 2000;

    // The line's speed, for how long a piece takes on the wire.
    void SetBaud(int baud) { m_baud = baud > 0 ? baud : 19200; }
    // The wizard wrote these bytes at nowMs.
    void Sent(const uint8_t* bytes, size_t count, int64_t nowMs);
    // Bytes received at nowMs: the device's own are appended to *device, in
    // order; echo is left out; bytes that might be echo may be held back.
    // lineMs, when given, is the last moment before them that the line had
    // nothing on its way: sent bytes not back by then are no longer
    // expected (by default, nowMs).
    void Feed(const uint8_t* bytes, size_t count, int64_t nowMs, std::string* device,
              int64_t lineMs = -1);
    // Held bytes whose time has come (all of them with `all`) are decided,
    // the device's appended to *device. lineMs as for Feed.
    void Release(int64_t nowMs, bool all, std::string* device, int64_t lineMs = -1);
    // When Release has something to do; -1 when nothing is held.
    int64_t ReleaseDueMs() const;
    size_t Held() const { return m_held.size(); }
    const std::string& HeldBytes() const { return m_held; }
    // The first byte held, or -1 when none.
    int FirstHeld() const { return m_held.empty() ? -1 : static_cast<uint8_t>(m_held[0]); }
    // The caller knows the first held byte for the device's (an answer of
    // one byte it waits for, which echo taken for it could only make come a
    // moment early): it goes on now, and the bytes held after it are looked
    // at again from there, each at the time it came.
    void LetFirstGo(int64_t nowMs, std::string* device);

    // What it found so far.
    uint64_t EchoedBytes() const { return m_echoed; }
    uint64_t ChangedBytes() const { return m_changed; }
    // A run of kProof bytes or more came back as it was sent.
    bool EchoSeen() const { return m_seen; }

    // Nothing expected, nothing held, nothing found (a new attempt).
    void Reset();

private:
    struct Write {
        uint64_t begin;      // sequence number of its first byte
        uint64_t end;        // one past its last byte
        int64_t deadlineMs;  // its bytes are no longer expected after this
    };
    struct Run {
        size_t from;    // where in m_held it begins
        size_t length;  // how many held bytes it takes
        int64_t at;     // where among the expected bytes, from m_read
    };
    // What Resolve may let go: only what cannot be echo, also what waited
    // kHoldMs, or everything.
    enum class Mode { kNormal, kDue, kAll };

    void Expire(int64_t nowMs, std::string* device);
    void Step(uint8_t c, int64_t nowMs, std::string* device);
    void Resolve(int64_t nowMs, Mode mode, std::string* device);
    // With `settle`, a short run among device bytes counts too.
    bool FindRun(bool settle, Run* run) const;
    // Takes the bytes of `echo`, in order, out of *bytes; false when they are
    // not all there.
    static bool TakeOut(const std::string& echo, std::string* bytes);
    // Where s stands nearest the next expected byte, as an offset from it
    // (negative: among the bytes already taken); with `proven`, only where s
    // is long enough to prove a run there. False when nowhere.
    bool Nearest(std::string_view s, bool proven, bool settle, int64_t* at) const;
    // A piece begins at `offset` (0: where the echo stands counts as one).
    bool AtWriteStart(int64_t offset) const;
    // 0 there, 1 a few bytes away, 2 further.
    int Rank(int64_t offset) const;
    // How long a run at `offset` must be to count.
    size_t Needed(int64_t offset, size_t length, bool settle) const;
    bool CouldBeEcho(std::string_view s) const;
    void Apply(const Run& run, std::string* device);
    // The last `count` bytes taken as echo were the device's after all: they
    // go on, and are expected again.
    void GiveBack(size_t count, std::string* device);
    // Echo of the oldest piece expected just came: it stays expected for
    // kEchoSlackMs from now.
    void KeepExpecting(int64_t nowMs);
    void Emit(char c, std::string* device);
    void Consume(size_t count);
    size_t Behind() const { return std::min(m_read, kBack); }
    size_t Ahead() const { return m_expect.size() - m_read; }

    int m_baud = 19200;
    int64_t m_wireFreeMs = 0;  // when the wire is done with what was sent
    // The bytes expected back from m_read on, with up to kBack taken before.
    std::string m_expect;
    size_t m_read = 0;
    uint64_t m_seq = 0;  // sequence number of m_expect[m_read]
    uint64_t m_total = 0;
    std::deque<Write> m_writes;
    std::string m_held;
    std::deque<int64_t> m_heldAtMs;  // when each held byte came
    // An echo was cut by a byte that is not its next one: everything waits
    // for it to resume (or kHoldMs from m_brokenAtMs).
    bool m_broken = false;
    int64_t m_brokenAtMs = 0;
    bool m_flowing = false;  // the last byte decided was echo
    size_t m_run = 0;        // echo bytes in a row up to it
    // Bytes taken as echo since a byte last went on (at most kBack): only
    // those may turn out to be the device's.
    size_t m_backLimit = 0;
    uint64_t m_echoed = 0;
    uint64_t m_changed = 0;
    bool m_seen = false;
};
