// Win32ComLink: the line-status snapshot and the settings dump, against the
// fake device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32LineFixture.h"

using namespace win32line;

namespace {

// The snapshot is filled with 0xFF first, so a bit that GetLineStatus failed to write would stay
// set and spoil the word.
TEST_F(Win32LineTest, SnapshotOfAQuietLineAfterConstruction) {
    LineStatus s{};
    s.bytes[0] = s.bytes[1] = s.bytes[2] = s.bytes[3] = 0xFF;
    EXPECT_EQ(port->GetLineStatus(&s), 0);
    EXPECT_EQ(s.Word(), 0x5u) << "DTR 1, RTS 1, everything else 0";
}

// Puts the modem lines, the break and the five error conditions on together, to show that their
// fields do not overlap.
TEST_F(Win32LineTest, SnapshotWithEveryLineAndConditionOn) {
    line->SetModemStatus(0xF0);
    line->ReportErrors(CE_BREAK | CE_RXPARITY | CE_FRAME | CE_RXOVER | CE_OVERRUN);
    ASSERT_EQ(port->Break(1), 1);
    LineStatus s{};
    port->GetLineStatus(&s);
    // Fields 0-6 and 11-15 at 1; 7-10 (codes 20, 19, 17, 18) at 0.
    uint32_t expected = 0;
    // Each field is two bits wide and holds 1, hence the shift by 2 * n. Fields 0 to 3 fill byte 0
    // with 0x55, fields 4 to 6 give 0x15, field 11 alone gives 0x40 in byte 2, and fields 12 to 15
    // give 0x55.
    for (int n : {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15}) expected |= 1u << (2 * n);
    EXPECT_EQ(s.Word(), expected);
    EXPECT_EQ(s.bytes[0], 0x55);
    EXPECT_EQ(s.bytes[1], 0x15);
    EXPECT_EQ(s.bytes[2], 0x40);
    EXPECT_EQ(s.bytes[3], 0x55);
}

// --- the settings dump --------------------------------------------------------

std::vector<std::string> Dump(Win32ComLink& port, int* result = nullptr) {
    std::vector<std::string> lines;
    // Answers 10, 20 and so on, a different number for each line, so the test can tell which
    // callback result DumpSettings passes on.
    const int r = port.DumpSettings([&](const char* text) {
        lines.emplace_back(text);
        return static_cast<int>(lines.size()) * 10;
    });
    if (result) *result = r;
    return lines;
}

// Spacing is part of the check: numbers are padded on the right, and the control characters are in
// hex.
TEST_F(Win32LineTest, DumpAfterConstructionByteForByte) {
    int result = 0;
    const std::vector<std::string> lines = Dump(*port, &result);
    const std::vector<std::string> expected = {
        "Port type: MS Win32  BaudRate: 19200   ByteSize: 8  Parity: 0",
        "StopBits: 0  fBinary: 1  fRtsControl: 1",
        "Parity: 0  OutCtsFlow: 0  OutDsrFlow: 0  DtrControl: 1  OutX: 0  InX: 0",
        "Null: 0  XonChar: 11  XoffChar: 13",
        "XonLim: 1024  XoffLim: 128   EofChr: 00  EvtChr: 00",
        "RX sz/ct:  4096/0      TX sz/ct: 16384/0      BLOCK SENT:0  BLOCK RECEIVED:0",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result, 60) << "what fn returned for line 6";
}

TEST_F(Win32LineTest, DumpWidensHighCharactersAndShowsQueuesAndHolds) {
    DCB d = line->State();
    d.BaudRate = 115200;
    // As a signed char this is negative and is widened to int before printing, so it reads
    // ffffffa0, while 0x7F stays 7f.
    d.XonChar = static_cast<int8_t>(0xA0);
    d.XoffChar = 0x7F;
    d.EofChar = 0x1A;
    d.fParity = 1;
    d.fOutX = 1;
    d.fNull = 1;
    d.StopBits = TWOSTOPBITS;
    line->SetState(d);
    // Besides setting the character, this makes the port reload its record; without it the dump
    // would still show the old settings.
    ASSERT_EQ(port->SetEventChar(static_cast<int8_t>(0x80)), 1);
    line->SetTxQueued(384);
    line->Receive("abc");
    line->SetHolds(true, false, false, true);
    const std::vector<std::string> lines = Dump(*port);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Port type: MS Win32  BaudRate: 115200  ByteSize: 8  Parity: 0");
    EXPECT_EQ(lines[1], "StopBits: 2  fBinary: 1  fRtsControl: 0");
    EXPECT_EQ(lines[2], "Parity: 1  OutCtsFlow: 0  OutDsrFlow: 0  DtrControl: 1  OutX: 1  InX: 0");
    EXPECT_EQ(lines[3], "Null: 1  XonChar: ffffffa0  XoffChar: 7f");
    EXPECT_EQ(lines[4], "XonLim: 1024  XoffLim: 128   EofChr: 1a  EvtChr: ffffff80");
    EXPECT_EQ(lines[5],
              "RX sz/ct:  4096/3      TX sz/ct: 16384/384    BLOCK SENT:1  BLOCK RECEIVED:1");
}

}  // namespace
