/*
 * Splits a message into runs and gives each the line time at which it is handed over. Parse turns
 * the user's text into a Hardware, the constructor seeds the generator from it, and Cut has the
 * run maker for that kind do the split before it works in the forced cuts. UsbRuns and RandomRuns
 * draw from one generator kept across calls, so the runs of a message also depend on the messages
 * cut before it.
 */
#include "sim/LineModel.h"

#include <algorithm>
#include <charconv>

namespace velkor::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr size_t kUartTrigger = 8;          // bytes in the FIFO that raise the interrupt
constexpr int kUartTimeoutChars = 4;        // character times of silence that flush the rest
constexpr size_t kUsbPacketData = 62;       // a 64-byte packet less its 2 status bytes
constexpr microseconds kUsbLatency{16000};  // the adapter's default latency timer
constexpr microseconds kCutGapMax{16000};   // the longest gap between two random cuts
constexpr uint32_t kUsbSeed = 0x5553'4221;  // the usb timer's phases when no seed is given

}  // namespace

bool LineModel::Parse(const std::string& text, Hardware* hardware, std::string* error) {
    if (text == "whole") {
        *hardware = Hardware{Kind::kWhole, 0};
        return true;
    }
    if (text == "uart") {
        *hardware = Hardware{Kind::kUart, 0};
        return true;
    }
    if (text == "usb") {
        *hardware = Hardware{Kind::kUsb, kUsbSeed};
        return true;
    }
    if (text.rfind("cut:", 0) == 0) {
        uint32_t seed = 0;
        const char* begin = text.data() + 4;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(begin, end, seed);
        // The number must fill the rest of the text: "cut:", "cut:-1", "cut:7x" and
        // "cut:4294967296" (too big for 32 bits) all end in the error below.
        if (begin != end && ec == std::errc() && ptr == end) {
            *hardware = Hardware{Kind::kCut, seed};
            return true;
        }
    }
    *error = "unknown line model \"" + text + "\" (whole, uart, usb or cut:SEED)";
    return false;
}

// Gives text that Parse takes back; the seed shows only for cut.
std::string LineModel::Name(const Hardware& hardware) {
    switch (hardware.kind) {
        case Kind::kWhole:
            return "whole";
        case Kind::kUart:
            return "uart";
        case Kind::kUsb:
            return "usb";
        case Kind::kCut:
            return "cut:" + std::to_string(hardware.seed);
    }
    return "?";
}

const char* LineModel::Description() {
    return "  whole      every write of the device reaches the host in one read\n"
           "  uart       a 16550-style receiver: runs of 8 bytes (its FIFO's trigger\n"
           "             level), the rest of a message after 4 character times of silence\n"
           "  usb        a USB adapter: packets of at most 62 bytes, one each time its\n"
           "             16 ms latency timer runs out (or when a packet is full)\n"
           "  cut:SEED   cuts at random places drawn from SEED, 0 to 16 ms apart; any\n"
           "             three consecutive seeds cut every inner position of a message\n"
           "uart and usb keep the line's character times; whole and cut do with --paced.\n";
}

// A rate of zero or less becomes 19200, since the times are found by dividing by m_baud.
LineModel::LineModel(Hardware hardware, int baud, bool paced)
    : m_hardware(hardware),
      m_baud(baud > 0 ? baud : 19200),
      m_paced(paced),
      m_random(hardware.seed) {}

microseconds LineModel::CharTime() const {
    // 8N1: a start bit, eight data bits, a stop bit.
    return microseconds(10'000'000 / m_baud);
}

microseconds LineModel::Busy(size_t bytes) const {
    if (m_hardware.kind == Kind::kUart || m_hardware.kind == Kind::kUsb || m_paced) {
        // Multiplying before dividing loses less than a microsecond over the whole message.
        // CharTime rounds each character down instead: ten bytes at 19200 baud take 5208 us here,
        // but 5200 us as ten times 520.
        return microseconds(static_cast<int64_t>(bytes) * 10'000'000 / m_baud);
    }
    return microseconds(0);
}

std::vector<LineModel::Run> LineModel::Cut(const std::string& bytes,
                                           const std::vector<ForcedCut>& forced) {
    const size_t n = bytes.size();
    if (n == 0) {
        return {};
    }
    std::vector<Run> runs;
    switch (m_hardware.kind) {
        case Kind::kWhole:
            runs.push_back(Run{n, Busy(n)});
            break;
        case Kind::kUart:
            runs = UartRuns(n);
            break;
        case Kind::kUsb:
            runs = UsbRuns(n);
            break;
        case Kind::kCut:
            runs = RandomRuns(n);
            break;
    }
    // A forced cut splits the run it falls in; everything from there on
    // comes its gap later.
    microseconds shift{0};
    size_t begin = 0;
    auto cut = forced.begin();
    std::vector<Run> out;
    for (const Run& run : runs) {
        size_t from = begin;
        const size_t end = begin + run.length;
        // A cut where the run begins anyway only adds its gap.
        while (cut != forced.end() && cut->offset <= from) {
            // Nothing comes before offset 0, so a cut there is passed over and its gap dropped.
            if (cut->offset == from && from > 0) {
                shift += cut->gap;
            }
            ++cut;
        }
        // For uart at 520 us a character, 12 bytes give 8 at 4160 us and 4 at 8320 us. A cut at
        // offset 3 with a gap of 1000 us turns them into 3 at 4160, 5 at 5160 and 4 at 9320. Cuts
        // at or past the end of the message are not reached and have no effect.
        while (cut != forced.end() && cut->offset < end) {
            out.push_back(Run{cut->offset - from, run.at + shift});
            shift += cut->gap;
            from = cut->offset;
            ++cut;
        }
        out.push_back(Run{end - from, run.at + shift});
        begin = end;
    }
    return out;
}

std::vector<LineModel::Run> LineModel::UartRuns(size_t n) const {
    std::vector<Run> runs;
    const microseconds ct = CharTime();
    size_t done = 0;
    while (n - done >= kUartTrigger) {
        done += kUartTrigger;
        runs.push_back(Run{kUartTrigger, ct * static_cast<int64_t>(done)});
    }
    // The silence is counted from the last byte of the message, so the tail's time starts from n.
    // A length that is a multiple of 8 leaves no tail.
    if (done < n) {
        runs.push_back(Run{n - done, ct * static_cast<int64_t>(n + kUartTimeoutChars)});
    }
    return runs;
}

std::vector<LineModel::Run> LineModel::UsbRuns(size_t n) {
    std::vector<Run> runs;
    const microseconds ct = CharTime();
    std::uniform_int_distribution<int64_t> phase(1000, kUsbLatency.count());
    // The timer's next expiry, counted from the message's first bit.
    microseconds tick{phase(m_random)};
    size_t sent = 0;
    while (sent < n) {
        // Bytes complete by the tick, or the moment the packet fills.
        const size_t arrived = std::min<size_t>(n, static_cast<size_t>(tick / ct));
        const microseconds full = ct * static_cast<int64_t>(sent + kUsbPacketData);
        // At 115200 baud (86 us a character) with a first tick at 10000 us, 100 bytes have all
        // arrived by the tick: 62 go at 5332 us, when the packet filled, and the other 38 at the
        // restarted tick, 21332 us. At 19200 baud a tick brings 31 bytes at most, so no packet
        // fills.
        if (arrived - std::min(arrived, sent) >= kUsbPacketData) {
            runs.push_back(Run{kUsbPacketData, full});
            sent += kUsbPacketData;
            tick = full + kUsbLatency;  // a packet sent restarts the timer
            continue;
        }
        // A tick may find nothing new: at 9600 baud a character takes 1041 us, longer than the
        // shortest first tick of 1000 us. No empty run is made then.
        if (arrived > sent) {
            runs.push_back(Run{arrived - sent, tick});
            sent = arrived;
        }
        tick += kUsbLatency;
    }
    return runs;
}

std::vector<LineModel::Run> LineModel::RandomRuns(size_t n) {
    std::vector<Run> runs;
    // The standard does not fix how these distributions map the generator's output, so a seed's
    // cuts may differ between standard libraries.
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<int64_t> gap(0, kCutGapMax.count());
    const size_t residue = m_hardware.seed % 3;
    microseconds at{0};
    size_t start = 0;
    for (size_t i = 1; i <= n; ++i) {
        const bool last = i == n;
        // The coin is thrown only where no cut is certain, and cuts one time in four. Seed 7 has
        // residue 1, so 10 bytes are surely cut after 1, 4 and 7, and the end closes the last run.
        // Changing the order of these tests would change how many numbers are drawn, and with it
        // the later cuts.
        if (!last && i % 3 != residue && coin(m_random) != 0) {
            continue;
        }
        // Wire time and gaps add up in `at`, so runs never go back in time; without pacing Busy
        // gives 0 and the gaps alone remain.
        at += Busy(i - start);
        runs.push_back(Run{i - start, at});
        // Also drawn after the last run, where it goes unused but still moves the generator on for
        // the next message.
        at += microseconds(gap(m_random));
        start = i;
    }
    return runs;
}

}  // namespace velkor::sim
