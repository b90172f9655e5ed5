// The echo filter on lines that echo in the ways the property test leaves
// out: an echo that begins or ends inside a piece, loses a byte or changes
// one; and on a line that never echoes, where nothing may be held or lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pages/EchoFilter.h"

namespace {

// A piece of firmware that holds the device's words.
std::string Piece() {
    std::string piece;
    for (int i = 0; piece.size() < 1024; ++i) {
        piece.push_back(static_cast<char>((i * 37 + 11) & 0xff));
        if (i % 97 == 0) piece += "REMOVE JUMPER";
        if (i % 89 == 0) piece += "ERROR N) FILE *";
    }
    piece.resize(1024);
    return piece;
}

// Feeds `received` in reads of `readBytes`, half a millisecond a byte from
// t0; returns what the device said by the filter's reckoning once every
// held byte has had its time.
std::string Filter(EchoFilter& filter, const std::string& received, int64_t t0,
                   size_t readBytes = 7) {
    std::string device;
    for (size_t at = 0; at < received.size(); at += readBytes) {
        const std::string read = received.substr(at, readBytes);
        const int64_t now = t0 + static_cast<int64_t>(at + read.size()) / 2;
        filter.Feed(reinterpret_cast<const uint8_t*>(read.data()), read.size(), now, &device);
        filter.Release(now, false, &device);
    }
    filter.Release(t0 + static_cast<int64_t>(received.size()) / 2 + EchoFilter::kHoldMs, false,
                   &device);
    return device;
}

struct Case {
    const char* name;
    size_t from;      // the echo begins with this byte of the piece
    size_t until;     // and ends before this one
    size_t lostAt;    // this byte does not come back (npos: none)
    size_t changeAt;  // this one comes back changed (npos: none)
    uint64_t changed;
};

constexpr size_t kNone = std::string::npos;

class EchoFilterCases : public ::testing::TestWithParam<Case> {};

TEST_P(EchoFilterCases, OnlyTheDevicesWordsGoOn) {
    const Case& c = GetParam();
    const std::string piece = Piece();
    std::string echo;
    for (size_t i = c.from; i < c.until; ++i) {
        if (i == c.lostAt) continue;
        echo.push_back(i == c.changeAt ? static_cast<char>(piece[i] ^ 0x40) : piece[i]);
    }
    const std::string said = "\r\nFlash programmed. Remove JUMPER J12.\r\n";
    EchoFilter filter;
    filter.Sent(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), 1000);
    std::string device = Filter(filter, echo, 1003);
    // The device speaks once the piece is in, as a VELKOR does.
    device += Filter(filter, said, 1600);
    std::string expected = said;
    if (c.changeAt != kNone) expected.insert(0, 1, static_cast<char>(piece[c.changeAt] ^ 0x40));
    EXPECT_EQ(device, expected);
    EXPECT_EQ(filter.ChangedBytes(), c.changed);
    EXPECT_TRUE(filter.EchoSeen());
    EXPECT_EQ(filter.Held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, EchoFilterCases,
                         ::testing::Values(Case{"Whole", 0, 1024, kNone, kNone, 0},
                                           Case{"FromTheMiddle", 300, 1024, kNone, kNone, 0},
                                           Case{"UpToTheMiddle", 0, 700, kNone, kNone, 0},
                                           Case{"OnlyTheMiddle", 250, 800, kNone, kNone, 0},
                                           Case{"OneByteLost", 0, 1024, 500, kNone, 0},
                                           Case{"OneByteChanged", 0, 1024, kNone, 500, 1}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

TEST(EchoFilterTest, ALineThatNeverEchoesHoldsNothingOnceThePieceHasHadItsTime) {
    const std::string piece = Piece();
    EchoFilter filter;
    filter.Sent(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), 1000);
    // During the piece's time a byte that may be its echo waits a moment...
    std::string device;
    const std::string star = "*";
    filter.Feed(reinterpret_cast<const uint8_t*>(star.data()), 1, 1600, &device);
    filter.Release(1600 + EchoFilter::kHoldMs, false, &device);
    EXPECT_EQ(device, "*");
    // ...and once its time is over nothing waits at all.
    device.clear();
    const std::string said = "\r\nFlash programmed. Remove JUMPER J12.\r\n";
    const int64_t late = 1000 + 1024 * 10000 / 19200 + EchoFilter::kEchoSlackMs + 1;
    filter.Feed(reinterpret_cast<const uint8_t*>(said.data()), said.size(), late, &device);
    EXPECT_EQ(device, said);
    EXPECT_EQ(filter.Held(), 0u);
    EXPECT_FALSE(filter.EchoSeen());
    EXPECT_EQ(filter.EchoedBytes(), 0u);
}

TEST(EchoFilterTest, TheDevicesWordsInsideAnEchoKeepTheirOrder) {
    const std::string piece = Piece();
    EchoFilter filter;
    filter.Sent(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), 1000);
    // A VELKOR that starts again while the piece comes back.
    const std::string banner = "\r\nVELKOR TNC flash loader 2.0\r\nErase flash (Y/N)? ";
    const std::string received = piece.substr(0, 400) + banner + piece.substr(400);
    EXPECT_EQ(Filter(filter, received, 1003), banner);
    EXPECT_EQ(filter.Held(), 0u);
}

}  // namespace
