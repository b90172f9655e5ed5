// Win32ComLink: writes, reads, flushes and the queue status, against the
// fake device.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "tests/support/comm/FakeCommPorts.h"

using namespace platform::comm;
using fakecomm::WriteMode;

namespace {

// Each test gets a freshly opened port over its own fake line, so errors, queued bytes and
// recorded calls never carry over from one test to the next.
class Win32TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = std::make_unique<Win32ComLink>(0, 4096, 16384, 0);
        // A fatal failure here keeps the test body from running, so no test works on a port that
        // did not open. It also fixes the starting point for the later PeekError checks: no error
        // stored.
        ASSERT_EQ(port->TakeError(), 0);
        // Opening makes device calls of its own. They are dropped because the tests look at calls
        // by position and by count.
        line->ClearCalls();
    }

    // The order of these three members matters: line is initialised from ports, and port, declared
    // last, is destroyed first, while the fake device still exists.
    fakecomm::FakeCommPorts ports;
    std::shared_ptr<fakecomm::FakeCommLine> line = ports.Add(1);
    std::unique_ptr<Win32ComLink> port;
};

// One write against the 16384-byte transmit queue. The room is 16384 - queued, or none if that
// would be negative, and handed is the smaller of count and room: with 16000 queued, 384 of 1024
// bytes go out.
struct RoomCase {
    const char* name;
    uint32_t queued;  // cbOutQue before the call
    uint32_t count;
    WriteMode mode;
    // Bytes a failing write still reports as taken; it matters only in the kFail rows.
    uint32_t failCount;
    uint32_t handed;    // bytes given to WriteFile
    uint32_t accepted;  // the result
    // True exactly when accepted is less than count, so a write of zero bytes is complete and
    // stores nothing.
    bool incomplete;    // -805 stored
};

// googletest finds this through the type's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class WriteRoomTest : public Win32TransferTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(WriteRoomTest, HandsAtMostTheRoomLeftAndStores805WhenShort) {
    const RoomCase& c = GetParam();
    line->SetTxQueued(c.queued);
    line->SetWriteMode(c.mode, ERROR_GEN_FAILURE, c.failCount);
    std::vector<uint8_t> bytes(c.count);
    // The values repeat only after 256 bytes, so bytes sent from a slightly wrong offset would not
    // match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);

    EXPECT_EQ(port->WriteBuffer(bytes.data(), c.count), c.accepted);
    EXPECT_EQ(port->PeekError(), c.incomplete ? CL_WRITE_INCOMPLETE : 0);
    const auto calls = line->Calls();
    // Fatal, because the next lines index the first two calls.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "ClearCommError");
    // The queue is asked first, since the answer limits the write. WriteFile follows even when
    // zero bytes are handed over, as in the CountZero and NoRoom rows.
    EXPECT_EQ(calls[1].name, "WriteFile");
    EXPECT_EQ(calls[1].args[0], c.handed);
    const bool failed = c.mode == WriteMode::kFail;
    EXPECT_EQ(line->CountOf("ClearCommError"), failed ? 2 : 1)
        << "a failed write collects the error bits again";
    const std::vector<uint8_t> sent = line->Sent();
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), bytes.begin())) << "the first bytes, in order";
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. ExactlyTheRoom is the boundary: 16384 - 15360 leaves 1024, so all 1024
// bytes fit and no error is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteRoomTest,
    ::testing::Values(
        RoomCase{"Room384Of1024", 16000, 1024, WriteMode::kPending, 0, 384, 384, true},
        RoomCase{"AllFitsPending", 0, 1024, WriteMode::kPending, 0, 1024, 1024, false},
        RoomCase{"AllFitsAtOnce", 100, 1024, WriteMode::kComplete, 0, 1024, 1024, false},
        RoomCase{"ExactlyTheRoom", 15360, 1024, WriteMode::kPending, 0, 1024, 1024, false},
        RoomCase{"CountZero", 0, 0, WriteMode::kPending, 0, 0, 0, false},
        RoomCase{"NoRoom", 16384, 10, WriteMode::kPending, 0, 0, 0, true},
        // A device claiming more than the queue holds leaves no room; the
        // unsigned difference would have wrapped and handed it everything.
        RoomCase{"QueueOverfull", 20000, 10, WriteMode::kPending, 0, 0, 0, true},
        RoomCase{"MoreThanTheQueue", 0, 70000, WriteMode::kPending, 0, 16384, 16384, true},
        RoomCase{"FailedWriteUsesItsCount", 0, 1024, WriteMode::kFail, 100, 1024, 100, true},
        RoomCase{"FailedWriteNothing", 0, 8, WriteMode::kFail, 0, 8, 0, true}),
    [](const ::testing::TestParamInfo<RoomCase>& p) { return p.param.name; });

// WriteChar answers 0 on success, not a count. With no room left it returns the stored code
// itself, and that code stays pending afterwards.
TEST_F(Win32TransferTest, WriteCharReturnsThePendingErrorWhenTheQueueIsFull) {
    EXPECT_EQ(port->WriteChar('Y'), 0);
    EXPECT_EQ(line->SentText(), "Y");
    line->SetTxQueued(16384);
    EXPECT_EQ(port->WriteChar('Y'), CL_WRITE_INCOMPLETE);
    EXPECT_EQ(port->PeekError(), CL_WRITE_INCOMPLETE);
}

// An empty string gives 0 without an error, because nothing asked for was left unsent.
TEST_F(Win32TransferTest, WriteStringSendsTheTextWithoutItsTerminator) {
    EXPECT_EQ(port->WriteString("FILE"), 4u);
    EXPECT_EQ(line->SentText(), "FILE");
    EXPECT_EQ(port->WriteString(""), 0u);
    EXPECT_EQ(port->PeekError(), 0);
}

// The stored error is the same as for a full queue; only IsDeviceGone and the accumulated CE_IOE
// bit tell the two apart.
TEST_F(Win32TransferTest, AGoneDeviceAcceptsNothingAndSaysSo) {
    line->Disconnect();
    EXPECT_EQ(port->WriteBuffer("abc", 3), 0u);
    EXPECT_EQ(port->PeekError(), CL_WRITE_INCOMPLETE);
    EXPECT_TRUE(port->IsDeviceGone());
    EXPECT_NE(port->AccumulatedErrors() & CE_IOE, 0u);
}

// The byte bypasses the transmit queue: no queue query and no WriteFile are made. A refusal shows
// only in the result, unlike WriteChar, which leaves its error pending.
TEST_F(Win32TransferTest, SendImmediateGoesAheadAndNeverStores) {
    EXPECT_EQ(port->SendImmediate(0x13), 0);
    EXPECT_EQ(line->CallNames(), std::vector<std::string>{"TransmitCommChar"});
    line->RefuseTransmitChar(true);
    EXPECT_EQ(port->SendImmediate(0x13), CL_FAILED);
    EXPECT_EQ(port->PeekError(), 0);
}

// One read: expected is the smaller of count and the bytes received, and left is what remains on
// the line for a later read.
struct ReadCase {
    const char* name;
    std::string received;
    uint32_t count;
    uint32_t expected;
    size_t left;
    // Depends on whether bytes are waiting, not on count: with "abc" waiting and a count of 0,
    // ReadFile is still called and all 3 bytes stay.
    bool readFileCalled;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadBufferTest : public Win32TransferTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBufferTest, TakesOnlyWhatIsWaiting) {
    const ReadCase& c = GetParam();
    line->Receive(c.received);
    char buffer[64];
    // The filler makes a stray write just past the returned bytes visible.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(port->ReadBuffer(buffer, c.count), c.expected);
    EXPECT_EQ(std::string(buffer, c.expected), c.received.substr(0, c.expected));
    EXPECT_EQ(buffer[c.expected], '#') << "no terminator from the port";
    EXPECT_EQ(line->Received(), c.left);
    EXPECT_EQ(line->CountOf("ReadFile"), c.readFileCalled ? 1 : 0);
    EXPECT_EQ(port->PeekError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadBufferTest,
                         ::testing::Values(ReadCase{"Nothing", "", 10, 0, 0, false},
                                           ReadCase{"FourOfTen", "OK\r\n", 10, 4, 0, true},
                                           ReadCase{"TenOfTwenty", "0123456789abcdefghij", 10, 10,
                                                    10, true},
                                           ReadCase{"CountZero", "abc", 0, 0, 3, true}),
                         [](const ::testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

// The read does not finish at once, so the port has to wait for its result before it can report
// the 6 bytes.
TEST_F(Win32TransferTest, AReadInProgressIsWaitedFor) {
    line->Receive("JUMPER");
    line->SplitNextRead();
    // Zeroed so that the string comparison finds an end, as the port adds no terminator.
    char buffer[16] = {};
    EXPECT_EQ(port->ReadBuffer(buffer, 16), 6u);
    EXPECT_STREQ(buffer, "JUMPER");
    EXPECT_EQ(line->CountOf("GetOverlappedResult"), 1);
    EXPECT_EQ(line->Calls().back().args[0], 1) << "with the wait flag";
}

// Byte 0xFF must come back as 255; through a signed char it would be -1, a negative number like
// the error codes. Finding no data must not replace an error that is already pending.
TEST_F(Win32TransferTest, ReadCharGivesBytesAsUnsignedAndNothingAsNoData) {
    port->SetLineParams(9600, 'q', 8, 1);  // leaves -840 pending
    EXPECT_EQ(port->ReadChar(), CL_NO_DATA);
    EXPECT_EQ(port->PeekError(), CL_BAD_PARITY) << "left as it was";
    // The literal is split because "\xFFA" would be read as one hex escape.
    line->Receive(
        std::string("\xFF"
                    "A",
                    2));
    EXPECT_EQ(port->ReadChar(), 0xFF);
    EXPECT_EQ(port->ReadChar(), 'A');
    EXPECT_EQ(port->ReadChar(), CL_NO_DATA);
}

// For direction 0, a positive count returns CL_FAILED once that many characters were discarded,
// even if none remain: 5 of 5 fails, while 3 with a count of 5 gives 0. A count of -1 discards
// everything.
TEST_F(Win32TransferTest, FlushDiscardsAtMostCountCharacters) {
    struct Case {
        int direction;
        int count;
        size_t waiting;
        int result;
        size_t left;
        int64_t purge;  // 0: none
    } cases[] = {
        {0, 5, 3, 0, 0, 0},
        {0, 5, 7, CL_FAILED, 2, 0},
        {0, 5, 5, CL_FAILED, 0, 0},
        {0, -1, 7, 0, 0, 0},
        {0, 0, 7, 0, 0, PURGE_RXCLEAR},
        {1, 5, 7, 0, 7, PURGE_TXCLEAR},
        {-3, 0, 2, 0, 2, PURGE_TXCLEAR},
    };
    for (const Case& c : cases) {
        // Removes what the previous row left, such as the 2 of its 7 characters, which would spoil
        // this row's count. The calls are cleared after it so that its own purge is not taken for
        // the row's.
        port->Flush(0, 0);
        line->ClearCalls();
        line->Receive(std::string(c.waiting, 'z'));
        EXPECT_EQ(port->Flush(c.direction, c.count), c.result) << c.direction << "," << c.count;
        EXPECT_EQ(line->Received(), c.left) << c.direction << "," << c.count << "," << c.waiting;
        const auto calls = line->Calls();
        const bool purged = std::any_of(calls.begin(), calls.end(), [&](const fakecomm::Call& k) {
            return k.name == "PurgeComm" && k.args[0] == c.purge;
        });
        EXPECT_EQ(purged, c.purge != 0);
    }
    // On the transmit side the count is no limit: a count of 5 drops all 500 queued bytes.
    line->SetTxQueued(500);
    EXPECT_EQ(port->Flush(1, 5), 0);
    EXPECT_EQ(line->TxQueued(), 0u);
    EXPECT_EQ(port->PeekError(), 0) << "Flush never stores";
}

// The CTS, DSR and XOFF holds share the value 2 and a sent XOFF adds 1, so a CTS hold together
// with a sent XOFF gives 3.
TEST_F(Win32TransferTest, QueueStatusFillsEveryFieldWithOnlyTheTrueBlockBits) {
    struct Case {
        bool cts, dsr, xoffHold, xoffSent, rlsd;
        uint16_t flags;
    } cases[] = {
        {false, false, false, false, false, 0}, {true, false, false, false, false, 2},
        {false, true, false, false, false, 2},  {false, false, true, false, false, 2},
        {false, false, false, true, false, 1},  {true, false, false, true, false, 3},
        {false, false, false, false, true, 0},  // a carrier hold does not count
    };
    for (const Case& c : cases) {
        line->SetHolds(c.cts, c.dsr, c.xoffHold, c.xoffSent, c.rlsd);
        QueueStatus q;
        std::memset(&q, 0xFF, sizeof q);  // stale bits everywhere
        EXPECT_EQ(port->GetQueueStatus(&q, 1), &q);
        EXPECT_EQ(q.blockFlags, c.flags);
    }
    // Ends the carrier hold left by the last row, so the second part starts with no hold set.
    line->SetHolds(false, false, false, false);
    line->Receive("12345");
    line->SetTxQueued(300);
    QueueStatus q;
    // A filler in every byte, so a field the port failed to set would show up as a wrong value
    // below. The sizes expected are those given to the constructor.
    std::memset(&q, 0xAB, sizeof q);
    port->GetQueueStatus(&q, 0);
    EXPECT_EQ(q.rxFlag, 1);
    EXPECT_EQ(q.rxCount, 5);
    EXPECT_EQ(q.rxSize, 4096);
    EXPECT_EQ(q.txFlag, 1);
    EXPECT_EQ(q.txCount, 300);
    EXPECT_EQ(q.txSize, 16384);
    EXPECT_EQ(q.blockFlags, 0);
}

// The queue status call comes first on purpose: the parity error must survive it and still reach
// the next line status, which reports it once and then drops it.
TEST_F(Win32TransferTest, AParityErrorAppearsInOneSnapshot) {
    line->ReportErrors(CE_RXPARITY);
    QueueStatus q{};
    port->GetQueueStatus(&q, 1);
    LineStatus s{};
    port->GetLineStatus(&s);
    EXPECT_EQ(s.Field(12), 1);
    port->GetLineStatus(&s);
    EXPECT_EQ(s.Field(12), 0);
}

// Idle must also leave the device alone, so the call record stays empty after three rounds.
TEST_F(Win32TransferTest, IdleAlwaysAnswersZero) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port->Idle(), 0);
    EXPECT_TRUE(line->Calls().empty());
}

}  // namespace
