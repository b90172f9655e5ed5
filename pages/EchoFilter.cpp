#include "pages/EchoFilter.h"

#include <algorithm>
#include <cstring>

void EchoFilter::Sent(const uint8_t* bytes, size_t count, int64_t nowMs) {
    if (!bytes || count == 0) return;
    // 10 bits a character; a piece written while an earlier one is still on
    // the wire follows it.
    const int64_t wireMs = static_cast<int64_t>(count) * 10 * 1000 / m_baud;
    const int64_t start = m_writes.empty() ? nowMs : std::max(nowMs, m_wireFreeMs);
    m_wireFreeMs = start + wireMs;
    m_expect.append(reinterpret_cast<const char*>(bytes), count);
    m_writes.push_back(Write{m_total, m_total + count, m_wireFreeMs + kEchoSlackMs});
    m_total += count;
}

void EchoFilter::Feed(const uint8_t* bytes, size_t count, int64_t nowMs, std::string* device,
                      int64_t lineMs) {
    // Sent bytes whose time was up before these came are not expected from
    // these on; but the bytes of a read came before its time, so what they
    // say is heard before anything held is let go for having waited.
    Expire(lineMs < 0 ? nowMs : std::min(lineMs, nowMs), device);
    for (size_t i = 0; i < count; ++i) Step(bytes[i], nowMs, device);
}

void EchoFilter::Release(int64_t nowMs, bool all, std::string* device, int64_t lineMs) {
    Expire(lineMs < 0 ? nowMs : std::min(lineMs, nowMs), device);
    Resolve(nowMs, all ? Mode::kAll : Mode::kDue, device);
}

int64_t EchoFilter::ReleaseDueMs() const {
    if (m_held.empty()) return -1;
    return (m_broken ? m_brokenAtMs : m_heldAtMs.front()) + kHoldMs;
}

void EchoFilter::LetFirstGo(int64_t nowMs, std::string* device) {
    if (m_held.empty()) return;
    Emit(m_held.front(), device);
    const std::string rest = m_held.substr(1);
    const std::deque<int64_t> restAt(m_heldAtMs.begin() + 1, m_heldAtMs.end());
    m_held.clear();
    m_heldAtMs.clear();
    m_broken = false;
    for (size_t i = 0; i < rest.size(); ++i) Step(static_cast<uint8_t>(rest[i]), restAt[i], device);
    Resolve(nowMs, Mode::kNormal, device);
}

void EchoFilter::Reset() {
    const int baud = m_baud;
    *this = EchoFilter();
    m_baud = baud;
}

void EchoFilter::Expire(int64_t nowMs, std::string* device) {
    bool dropped = false;
    while (!m_writes.empty()) {
        const Write& w = m_writes.front();
        if (w.end > m_seq) {
            if (nowMs <= w.deadlineMs) break;
            // Its time is up: what did not come back is not coming. What is
            // held is decided first, while what it may be echo of is known.
            if (!m_held.empty()) {
                Resolve(nowMs, Mode::kAll, device);
                continue;
            }
            // A short run that stopped short of the end and was never
            // followed was the device's words, equal by chance to what was
            // expected there: they go on now.
            if (m_flowing && m_run > 0 && m_run < kFarProof) GiveBack(m_run, device);
            m_run = 0;
            Consume(static_cast<size_t>(w.end - m_seq));
            dropped = true;
        }
        m_writes.pop_front();
    }
    if (!dropped) return;
    m_flowing = false;
    // What was held may have waited for bytes that are gone now.
    Resolve(nowMs, Mode::kNormal, device);
}

void EchoFilter::Step(uint8_t c, int64_t nowMs, std::string* device) {
    if (m_held.empty() && !m_broken) {
        if (m_flowing && Ahead() > 0) {
            if (static_cast<uint8_t>(m_expect[m_read]) == c) {
                Consume(1);
                KeepExpecting(nowMs);
                ++m_echoed;
                m_backLimit = std::min(m_backLimit + 1, kBack);
                if (++m_run >= kProof) m_seen = true;
                return;
            }
            // The echo is cut: by the device, or by a byte lost or changed.
            // Whatever comes now waits until the echo resumes, so that the
            // device's bytes keep their order whichever it was.
            m_broken = true;
            m_brokenAtMs = nowMs;
        }
        m_flowing = false;
        const char byte = static_cast<char>(c);
        if (!m_broken && !CouldBeEcho(std::string_view(&byte, 1))) {
            Emit(byte, device);
            return;
        }
    }
    m_held.push_back(static_cast<char>(c));
    m_heldAtMs.push_back(nowMs);
    Resolve(nowMs, Mode::kNormal, device);
}

void EchoFilter::Resolve(int64_t nowMs, Mode mode, std::string* device) {
    for (;;) {
        if (m_held.empty()) {
            m_broken = false;
            return;
        }
        Run run{};
        if (FindRun(mode != Mode::kNormal && nowMs >= ReleaseDueMs(), &run)) {
            Apply(run, device);
            KeepExpecting(nowMs);
            if (mode == Mode::kNormal) return;
            continue;
        }
        const bool due = mode == Mode::kAll || m_held.size() > kMaxHeld ||
                         (mode == Mode::kDue && nowMs >= ReleaseDueMs());
        if (m_broken) {
            if (!due) return;
            // The echo did not resume in time: a short run that it cut was
            // the device's own words, equal by chance to what was expected
            // (the real echo would have gone on), and comes before what is
            // held. From here on the held bytes are judged one by one.
            if (m_run > 0 && m_run < kFarProof) GiveBack(m_run, device);
            m_broken = false;
        }
        if (!due && CouldBeEcho(m_held)) return;
        if (!due && Ahead() > 0 && m_held.front() == m_expect[m_read]) {
            // A run right where the echo was due, cut at once: it may be
            // the echo's first bytes with the device talking over them, so
            // what follows waits as after any cut echo.
            m_broken = true;
            m_brokenAtMs = m_heldAtMs.front();
            return;
        }
        Emit(m_held.front(), device);
        m_held.erase(0, 1);
        m_heldAtMs.pop_front();
    }
}

bool EchoFilter::FindRun(bool settle, Run* run) const {
    // Every place in what is held where a run of what was sent begins, with
    // the longest such run there and where it stands nearest. Of the runs
    // that go on to the last byte held, the longest is the one to wait for,
    // unless one stands right where the echo stood (the real echo resumes
    // there after the device's words); one that stopped again (device bytes
    // behind it) counts when it is proven and is no further away than that.
    // With `settle`, the nearest proven run counts, whatever still grows.
    const auto distance = [](int64_t d) { return d < 0 ? -d : d; };
    bool haveOpen = false, haveClosed = false, haveAny = false;
    Run open{}, closed{}, any{};
    for (size_t from = 0; from < m_held.size(); ++from) {
        const std::string_view rest = std::string_view(m_held).substr(from);
        size_t longest = 0;
        while (longest < rest.size() && CouldBeEcho(rest.substr(0, longest + 1))) ++longest;
        if (longest == 0) continue;
        const std::string_view candidate = rest.substr(0, longest);
        int64_t at = 0;
        const bool reachesEnd = longest == rest.size();
        // Of the runs still growing, one where the echo stood or a piece
        // begins first, then one a few bytes away, then any; the longest of
        // those (a single byte is no run yet).
        if (reachesEnd && Nearest(candidate, false, settle, &at) &&
            (!haveOpen || (longest >= kAtProof && Rank(at) < Rank(open.at)))) {
            open = Run{from, longest, at};
            haveOpen = true;
        }
        if (Nearest(candidate, true, settle, &at)) {
            if (!reachesEnd && !haveClosed) {
                closed = Run{from, longest, at};
                haveClosed = true;
            }
            if (!haveAny || distance(at) < distance(any.at)) {
                any = Run{from, longest, at};
                haveAny = true;
            }
        }
    }
    if (haveOpen) {
        int64_t at = 0;
        const std::string_view s = std::string_view(m_held).substr(open.from, open.length);
        if (Nearest(s, true, settle, &at) && at == open.at) {
            *run = open;
            return true;
        }
    }
    if (haveClosed && (!haveOpen || distance(closed.at) <= distance(open.at))) {
        *run = closed;
        return true;
    }
    if (settle && haveAny) {
        *run = any;
        return true;
    }
    return false;
}

bool EchoFilter::Nearest(std::string_view s, bool proven, bool settle, int64_t* at) const {
    if (s.empty() || Ahead() == 0) return false;
    const size_t behind = std::min(Behind(), m_backLimit);
    const std::string_view region = std::string_view(m_expect).substr(m_read - behind);
    // Where the echo stands, or where a piece begins, is nearest of all;
    // then the fewest bytes away, ahead before behind.
    const auto distance = [this](int64_t d) -> int64_t {
        if (AtWriteStart(d)) return d == 0 ? 0 : 1;
        return 2 + 2 * (d < 0 ? -d : d) + (d < 0 ? 1 : 0);
    };
    bool found = false;
    int64_t best = 0;
    for (size_t i = region.find(s); i != std::string_view::npos; i = region.find(s, i + 1)) {
        const int64_t offset = static_cast<int64_t>(i) - static_cast<int64_t>(behind);
        if (proven && s.size() < Needed(offset, s.size(), settle)) continue;
        if (!found || distance(offset) < distance(best)) {
            best = offset;
            found = true;
        }
    }
    if (found) *at = best;
    return found;
}

bool EchoFilter::CouldBeEcho(std::string_view s) const {
    int64_t at = 0;
    return Nearest(s, false, false, &at);
}

int EchoFilter::Rank(int64_t offset) const {
    if (AtWriteStart(offset)) return 0;
    return offset >= -kNear && offset <= kNear ? 1 : 2;
}

bool EchoFilter::AtWriteStart(int64_t offset) const {
    if (offset == 0) return true;
    const int64_t seq = static_cast<int64_t>(m_seq) + offset;
    for (const Write& w : m_writes)
        if (static_cast<int64_t>(w.begin) == seq) return true;
    return false;
}

size_t EchoFilter::Needed(int64_t offset, size_t length, bool settle) const {
    // The tail of what was sent, right where it was expected (where an echo
    // was cut, once nothing more has come: the device's words may end with
    // the same bytes).
    if (offset == 0 && length == Ahead() && (!m_broken || settle)) return 1;
    // The real echo resumes as a long run; the device's own words, equal by
    // chance to a text in the image, make short ones. So where an echo was
    // cut, and away from where it stood, only a long run counts: the device
    // bytes before it keep their order whichever reading is right. Where the
    // echo stood, or where a piece begins (a line that echoes only some of
    // them), kProof bytes do, and two once the line has been seen to echo:
    // device bytes taken for echo there are given back, in their place, once
    // the real echo comes behind them or never goes on.
    // On a line not yet seen to echo at all, a run must be kProof long
    // wherever it stands: the device's words are not cut short there for two
    // bytes that happen to begin a piece.
    const bool start = AtWriteStart(offset);
    const size_t atStart = m_seen ? kAtProof : kProof;
    if (!settle) return !m_broken && start ? atStart : kFarProof;
    // Nothing more came in time: the likeliest reading of what is there (on
    // a line not seen to echo, only where a piece begins).
    if (start) return atStart;
    return m_seen && offset >= -kNear && offset <= kNear ? kProof : kFarProof;
}

void EchoFilter::Apply(const Run& run, std::string* device) {
    // The echo resumes behind where it stood: the last bytes taken as echo
    // were the device's, equal by chance to what was expected. They came
    // before everything held.
    if (run.at < 0) GiveBack(static_cast<size_t>(-run.at), device);
    std::string before = m_held.substr(0, run.from);
    if (run.at > 0) {
        // Bytes sent that the run skipped: echo that came among the device's
        // bytes (they are taken out of them), or bytes lost on the way, or
        // changed, when as many strange bytes came in their place.
        const auto skipped = static_cast<size_t>(run.at);
        if (TakeOut(m_expect.substr(m_read, skipped), &before))
            m_echoed += skipped;
        else if (skipped == run.from)
            m_changed += skipped;
        Consume(skipped);
    }
    for (const char c : before) Emit(c, device);
    Consume(run.length);
    m_echoed += run.length;
    m_backLimit = std::min(run.length, kBack);
    m_run = run.length;
    if (m_run >= kProof) m_seen = true;
    // What came behind the run is decided afresh, the echo flowing.
    const std::string rest = m_held.substr(run.from + run.length);
    std::deque<int64_t> restAt(
        m_heldAtMs.begin() + static_cast<std::ptrdiff_t>(run.from + run.length), m_heldAtMs.end());
    m_held.clear();
    m_heldAtMs.clear();
    m_flowing = true;
    m_broken = false;
    for (size_t i = 0; i < rest.size(); ++i) Step(static_cast<uint8_t>(rest[i]), restAt[i], device);
}

void EchoFilter::KeepExpecting(int64_t nowMs) {
    // An echo that is coming back is not given up while it comes, however
    // slowly the line hands it over.
    if (!m_writes.empty())
        m_writes.front().deadlineMs = std::max(m_writes.front().deadlineMs, nowMs + kEchoSlackMs);
}

void EchoFilter::GiveBack(size_t count, std::string* device) {
    count = std::min(count, m_backLimit);
    for (size_t i = m_read - count; i < m_read; ++i) Emit(m_expect[i], device);
    const uint64_t was = m_seq;
    m_read -= count;
    m_seq -= count;
    m_echoed -= std::min<uint64_t>(m_echoed, count);
    m_run -= std::min(m_run, count);
    if (m_writes.empty() || m_writes.front().end > was)
        m_writes.push_front(Write{m_seq, was, m_wireFreeMs + kEchoSlackMs});
}

bool EchoFilter::TakeOut(const std::string& echo, std::string* bytes) {
    // Whole, as one fragment, the one nearest the run...
    if (const size_t at = bytes->rfind(echo); at != std::string::npos) {
        bytes->erase(at, echo.size());
        return true;
    }
    // ...or in order, from the run back.
    std::string kept = *bytes;
    size_t end = kept.size();
    for (size_t i = echo.size(); i-- > 0;) {
        const size_t at = end == 0 ? std::string::npos : kept.rfind(echo[i], end - 1);
        if (at == std::string::npos) return false;
        kept.erase(at, 1);
        end = at;
    }
    *bytes = std::move(kept);
    return true;
}

void EchoFilter::Emit(char c, std::string* device) {
    device->push_back(c);
    // Nothing taken as echo before this byte can turn out to be the
    // device's: it would come after it.
    m_backLimit = 0;
}

void EchoFilter::Consume(size_t count) {
    count = std::min(count, Ahead());
    m_read += count;
    m_seq += count;
    // Storage read so far is reused once it is most of the buffer; the last
    // kBack bytes taken stay, for a run found behind.
    if (m_read > 4096 + kBack && m_read * 2 > m_expect.size()) {
        m_expect.erase(0, m_read - kBack);
        m_read = kBack;
    }
}
