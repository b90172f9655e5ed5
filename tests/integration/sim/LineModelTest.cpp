// The line models: where they cut the device's output and when each run is
// handed over; then the same cuts seen from the host's end of the pty, each
// run a read of its own.
#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "sim/LineModel.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using velkor::sim::LineModel;

LineModel::Hardware HardwareNamed(const std::string& name) {
    LineModel::Hardware hardware;
    std::string error;
    EXPECT_TRUE(LineModel::Parse(name, &hardware, &error)) << error;
    return hardware;
}

// The offsets, inside a message of n bytes, where one run ends and the next begins.
std::set<size_t> Boundaries(const std::vector<LineModel::Run>& runs) {
    std::set<size_t> cuts;
    size_t at = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) cuts.insert(at += runs[i].length);
    return cuts;
}

size_t Total(const std::vector<LineModel::Run>& runs) {
    size_t n = 0;
    for (const auto& r : runs) n += r.length;
    return n;
}

// The device's answers as it words them, for the cut models to cut.
const std::vector<std::string> kMessages = {
    "\r\nVELKOR TNC flash loader 2.0\r\nJumper J12 is fitted: the firmware can be replaced.\r\n"
    "Erase flash and load new firmware (Y/N)? ",
    "\r\nSend FILE now\r\n",
    "\r\nERROR: flash write failed\r\n",
    "\r\nFlash programmed. Remove JUMPER J12 and switch the VELKOR off.\r\n",
};

TEST(LineModel, ParsesItsNamesAndRefusesOthers) {
    struct Case {
        const char* text;
        bool ok;
        LineModel::Kind kind;
        uint32_t seed;
    };
    const Case cases[] = {
        {"whole", true, LineModel::Kind::kWhole, 0},
        {"uart", true, LineModel::Kind::kUart, 0},
        {"usb", true, LineModel::Kind::kUsb, 0},
        {"cut:0", true, LineModel::Kind::kCut, 0},
        {"cut:4294967295", true, LineModel::Kind::kCut, 4294967295u},
        {"cut:", false, {}, 0},
        {"cut:-1", false, {}, 0},
        {"cut:4294967296", false, {}, 0},
        {"cut:7x", false, {}, 0},
        {"USB", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Case& c : cases) {
        LineModel::Hardware hardware;
        std::string error;
        EXPECT_EQ(LineModel::Parse(c.text, &hardware, &error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(hardware.kind, c.kind) << c.text;
        if (c.kind == LineModel::Kind::kCut) {
            EXPECT_EQ(hardware.seed, c.seed) << c.text;
        }
        EXPECT_EQ(LineModel::Name(hardware), c.text);
    }
}

TEST(LineModel, WholeIsOneRunTimedOnlyWhenPaced) {
    LineModel free(HardwareNamed("whole"), 19200, false);
    const auto runs = free.Cut(std::string(1024, 'x'));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at, microseconds(0));
    EXPECT_EQ(free.Busy(1024), microseconds(0));
    EXPECT_FALSE(free.CutsWrites());

    // 10 bits a character: 1024 bytes are 533 ms on the wire at 19200 bit/s,
    // 267 ms at 38400.
    LineModel paced19200(HardwareNamed("whole"), 19200, true);
    LineModel paced38400(HardwareNamed("whole"), 38400, true);
    EXPECT_EQ(paced19200.Cut(std::string(1024, 'x'))[0].at, microseconds(533'333));
    EXPECT_EQ(paced38400.Busy(1024), microseconds(266'666));
}

TEST(LineModel, UartHandsOverRunsOfItsTriggerLevelAndTheTailAfterFourCharacterTimes) {
    LineModel uart(HardwareNamed("uart"), 19200, false);
    const microseconds ct = uart.CharTime();
    EXPECT_EQ(ct, microseconds(520));
    for (size_t n : {1u, 7u, 8u, 17u, 64u, 1000u}) {
        const auto runs = uart.Cut(std::string(n, 'x'));
        ASSERT_EQ(Total(runs), n);
        size_t done = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            done += runs[i].length;
            const bool tail = i + 1 == runs.size() && runs[i].length < 8;
            if (!tail) {
                EXPECT_EQ(runs[i].length, 8u) << n;
                // As soon as the run's last byte is in.
                EXPECT_EQ(runs[i].at, ct * static_cast<int64_t>(done)) << n;
            } else {
                EXPECT_EQ(runs[i].at, ct * static_cast<int64_t>(n + 4)) << n;
            }
        }
    }
    EXPECT_EQ(uart.Busy(17), microseconds(17 * 520'833 / 1000));
}

TEST(LineModel, UsbSendsPacketsOfAtMost62BytesOneALatencyTimerApart) {
    for (int baud : {19200, 38400}) {
        LineModel usb(HardwareNamed("usb"), baud, false);
        const microseconds ct = usb.CharTime();
        std::set<int64_t> phases;
        for (int round = 0; round < 20; ++round) {
            const size_t n = 300;
            const auto runs = usb.Cut(std::string(n, 'x'));
            ASSERT_EQ(Total(runs), n);
            phases.insert(runs[0].at.count());
            // The first packet waits for the timer: 1 to 16 ms after the first bit.
            EXPECT_GE(runs[0].at, 1ms);
            EXPECT_LE(runs[0].at, 16ms);
            size_t done = 0;
            for (size_t i = 0; i < runs.size(); ++i) {
                done += runs[i].length;
                EXPECT_LE(runs[i].length, 62u);
                // Never before its bytes have crossed the wire.
                EXPECT_GE(runs[i].at, ct * static_cast<int64_t>(done));
                // A packet that is not full waits for the timer; a full one goes at once.
                if (i > 0 && runs[i].length < 62 && runs[i - 1].length < 62) {
                    EXPECT_EQ(runs[i].at - runs[i - 1].at, 16ms) << baud;
                } else if (i > 0) {
                    EXPECT_LE(runs[i].at - runs[i - 1].at, 16ms) << baud;
                }
            }
        }
        // The timer's phase is chance, not a constant.
        EXPECT_GT(phases.size(), 5u) << baud;
    }
    // At 38400 bit/s 62 bytes take 16.1 ms: a long message fills whole packets.
    LineModel fast(HardwareNamed("usb"), 38400, false);
    const auto runs = fast.Cut(std::string(1000, 'x'));
    EXPECT_NE(std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.length == 62; }),
              runs.end());
}

TEST(LineModel, AnyThreeConsecutiveCutSeedsCutEveryInnerPositionOfEveryMessage) {
    for (uint32_t first : {0u, 1u, 7u, 1000u}) {
        std::vector<std::set<size_t>> cut(kMessages.size());
        for (uint32_t seed = first; seed < first + 3; ++seed) {
            LineModel model(LineModel::Hardware{LineModel::Kind::kCut, seed}, 19200, false);
            for (size_t m = 0; m < kMessages.size(); ++m) {
                const auto runs = model.Cut(kMessages[m]);
                ASSERT_EQ(Total(runs), kMessages[m].size());
                for (size_t b : Boundaries(runs)) cut[m].insert(b);
                for (size_t i = 1; i < runs.size(); ++i) {
                    const auto gap = runs[i].at - runs[i - 1].at;
                    EXPECT_GE(gap, 0ms);
                    EXPECT_LE(gap, 16ms);
                }
            }
        }
        for (size_t m = 0; m < kMessages.size(); ++m) {
            EXPECT_EQ(cut[m].size(), kMessages[m].size() - 1) << "seeds from " << first;
        }
    }
    // The same seed cuts the same way every time.
    LineModel a(HardwareNamed("cut:5"), 19200, false);
    LineModel b(HardwareNamed("cut:5"), 19200, false);
    for (const std::string& m : kMessages) {
        const auto ra = a.Cut(m);
        const auto rb = b.Cut(m);
        EXPECT_EQ(Boundaries(ra), Boundaries(rb));
        ASSERT_EQ(ra.size(), rb.size());
        for (size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(ra[i].at, rb[i].at);
    }
}

TEST(LineModel, AForcedCutSplitsItsRunAndDelaysEverythingAfterIt) {
    LineModel uart(HardwareNamed("uart"), 19200, false);
    const std::string text = "\r\nSend FILE now\r\n";  // runs 8, 8, 1
    const auto plain = uart.Cut(text);
    const size_t at = text.find("FILE") + 1;     // 8: already a boundary
    const size_t inner = text.find("FILE") + 3;  // 10: inside the second run
    const auto runs = uart.Cut(text, {{at, 5ms}, {inner, 7ms}});
    EXPECT_EQ(Boundaries(runs), (std::set<size_t>{8, 10, 16}));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].at, plain[0].at);
    EXPECT_EQ(runs[1].at, plain[1].at + 5ms);  // the piece before the inner cut
    EXPECT_EQ(runs[2].at, plain[1].at + 12ms);
    EXPECT_EQ(runs[3].at, plain[2].at + 12ms);

    LineModel whole(HardwareNamed("whole"), 19200, false);
    const auto two = whole.Cut(text, {{inner, 3ms}});
    EXPECT_EQ(Boundaries(two), (std::set<size_t>{inner}));
    EXPECT_EQ(two[1].at - two[0].at, 3ms);
}

// --- on the pty: each run is a read of its own --------------------------

struct LineCase {
    const char* name;
    const char* model;
    int baud;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineOnThePty : public SimFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineOnThePty, TheHostReadsEachRunApartAndEveryByteInOrder) {
    const LineCase& c = GetParam();
    Device::Options options = Fast();
    options.line = HardwareNamed(c.model);
    options.baud = c.baud;
    options.paced = true;
    options.noPrompt = true;
    Connect(options, c.baud);
    ASSERT_TRUE(m_device->PowerOn());
    ASSERT_TRUE(m_line.ReadUntil("now\r\n", kLong)) << m_line.Received();

    std::vector<std::string> writes;
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& e : m_device->Events()) {
        if (e.kind == Device::EventKind::kSent) {
            writes.push_back(e.text);
            times.push_back(e.at);
        }
    }
    EXPECT_EQ(m_line.Received(), m_device->Sent());
    EXPECT_EQ(std::accumulate(writes.begin(), writes.end(), std::string()), m_device->Sent());
    // Each write waited for the host to read the one before, so every
    // write is a read of its own. The kernel gives no promise of when it
    // moves a write to the slave (past 20 ms under sanitizers on a loaded
    // machine), and a move late enough joins two runs: the reads may join a
    // few writes, never split or reorder them.
    std::set<size_t> writeEnds, readEnds;
    size_t end = 0;
    for (const std::string& w : writes) writeEnds.insert(end += w.size());
    end = 0;
    for (const std::string& b : m_line.Bursts()) readEnds.insert(end += b.size());
    EXPECT_TRUE(std::includes(writeEnds.begin(), writeEnds.end(), readEnds.begin(), readEnds.end()))
        << "a read ends inside a write";
    const size_t lost = writeEnds.size() - readEnds.size();
    EXPECT_LE(lost, std::max<size_t>(1, writeEnds.size() / 4))
        << ::testing::PrintToString(m_line.Bursts());

    // And none went before the line could have carried it. The request is
    // the last message; its runs are the last writes.
    const std::string request = "\r\nSend FILE now\r\n";
    size_t first = writes.size(), bytes = 0;
    while (bytes < request.size() && first > 0) bytes += writes[--first].size();
    ASSERT_EQ(bytes, request.size());
    if (options.line.kind == LineModel::Kind::kUart) {
        LineModel model(options.line, c.baud, true);
        const auto runs = model.Cut(request);
        ASSERT_EQ(writes.size() - first, runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(writes[first + i].size(), runs[i].length) << i;
            EXPECT_GE(times[first + i] - times[first], (runs[i].at - runs[0].at) - 1ms) << i;
        }
    }
    if (options.line.kind == LineModel::Kind::kUsb) {
        for (size_t i = first + 1; i < writes.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], 15ms) << "a latency timer between packets";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, LineOnThePty,
    ::testing::Values(LineCase{"Uart19200", "uart", 19200}, LineCase{"Uart38400", "uart", 38400},
                      LineCase{"Usb19200", "usb", 19200}, LineCase{"Usb38400", "usb", 38400},
                      LineCase{"Cut0", "cut:0", 19200}, LineCase{"Cut1", "cut:1", 19200},
                      LineCase{"Cut2", "cut:2", 38400}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
