// SerialChannel over a scripted port: the port calls it makes, its time
// limits on a manual tick clock, and its status check.
#include <gtest/gtest.h>

#include <cstring>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "platform/thread/Clock.h"
#include "tests/unit/comlink/ScriptedComLink.h"

namespace {

using Calls = std::vector<std::string>;

// The channel's time limits run on the installed clock, and the port's Idle advances that same
// clock. Time therefore moves by exactly one idle step per Idle, and the number of idles measures
// how long a call waited.
class SerialChannelTest : public ::testing::Test {
protected:
    // The clock is global to the process, so the former one is kept here and put back in TearDown,
    // before the fixture's own clock is destroyed.
    void SetUp() override { previous = platform::SetClock(&clock); }
    void TearDown() override { platform::SetClock(previous); }

    // A channel over a healthy port, with the construction calls forgotten.
    std::unique_ptr<SerialChannel> Made() {
        auto channel = std::make_unique<SerialChannel>(&port);
        port.calls.clear();
        // The idle count is what scripted arrivals are measured against, so it has to start at 0
        // for ArriveAfterIdles to count from here.
        port.idleCalls = 0;
        port.readAttempts = 0;
        return channel;
    }

    platform::ManualClock clock{1'000'000};
    platform::Clock* previous = nullptr;
    // Declared after the clock whose address it takes, so the clock is there first and goes last.
    ScriptedComLink port{&clock};
};

// The line settings guard saves the set and sends its 1200, and the channel then sets 9600. Next
// the handshake guard takes its snapshot and codes before handshaking is switched off.
// LineControl's own SetHandshake would have stored the zeros, so the unchanged ReceiveCode shows
// that they reached the port without it.
TEST_F(SerialChannelTest, ConstructionAndDestructionMakeTheseCallsInOrder) {
    port.SetParams(19200, 'E', 7, 2);
    port.SetHandshakeCodes(LC_DTR, LC_CTS);
    auto channel = std::make_unique<SerialChannel>(&port);
    EXPECT_EQ(port.calls,
              (Calls{"GetLineParams", "SetLineParams(1200,N,8,1)", "SetLineParams(9600,N,8,1)",
                     "GetLineStatus", "GetHandshake", "SetHandshake(0,0)"}));
    ASSERT_NE(channel->GetLineControl(), nullptr);
    EXPECT_EQ(channel->GetLineControl()->ReceiveCode(), LC_DTR)
        << "the guard keeps the saved codes";
    port.calls.clear();
    channel.reset();
    EXPECT_EQ(port.calls, (Calls{"SetHandshake(3,12)", "SetLineParams(19200,E,7,2)"}))
        << "handshake first, line parameters second";
}

// An error pending at construction means no guards, and so no calls. The flags start at 0xFFFF to
// show that CheckStatus clears them even when it returns an error. The first check takes the
// pending code; the second finds no guard to ask.
TEST_F(SerialChannelTest, OverAFailedPortNothingIsSentAndTheErrorWaitsForCheckStatus) {
    port.SetPending(CL_FAILED);
    {
        SerialChannel channel(&port);
        EXPECT_TRUE(port.calls.empty());
        EXPECT_EQ(channel.GetLineControl(), nullptr);
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(channel.CheckStatus(&flags), CL_FAILED);
        EXPECT_EQ(flags, 0);
        // Without guards there is nothing to snapshot: a dead port is not
        // reported healthy once its error has been taken.
        flags = 0xFFFF;
        EXPECT_EQ(channel.CheckStatus(&flags), CL_NO_PORT);
        EXPECT_EQ(flags, 0);
    }
    EXPECT_TRUE(port.calls.empty()) << "destruction makes no call either";
}

// A refusal during construction does not stop it: the guards are still made, which is why the
// second check returns 0 and not CL_NO_PORT.
TEST_F(SerialChannelTest, FailuresDuringConstructionStayPendingForCheckStatus) {
    port.SetLineParamsResult(CL_BAD_BAUD);
    SerialChannel channel(&port);
    uint16_t flags = 0;
    EXPECT_EQ(channel.CheckStatus(&flags), CL_BAD_BAUD);
    port.SetLineParamsResult(0);
    port.SetLineStatusWord(0);
    EXPECT_EQ(channel.CheckStatus(&flags), 0) << "taken and cleared";
}

TEST_F(SerialChannelTest, CheckStatusReportsEachConditionOfTheNewSnapshot) {
    auto channel = Made();
    struct Case {
        int field;
        uint16_t flag;
    } cases[] = {{12, SC_PARITY_ERROR},
                 {13, SC_FRAMING_ERROR},
                 {14, SC_RX_OVERFLOW},
                 {15, SC_OVERRUN},
                 {11, SC_BREAK}};
    for (const Case& c : cases) {
        LineStatus s{};
        // Fields 0 and 1 are set in every case to show that they do not leak into the flags; one
        // condition must give exactly one flag.
        s.SetField(0, 1);
        s.SetField(1, 1);
        s.SetField(c.field, 1);
        port.SetLineStatusWord(s.Word());
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(channel->CheckStatus(&flags), 0);
        EXPECT_EQ(flags, c.flag) << c.field;
    }
    port.SetLineStatusWord(0xFFFFFFFFu);
    uint16_t flags = 0;
    EXPECT_EQ(channel->CheckStatus(&flags), 0) << "line conditions never make it fail";
    // With every status bit set, the five conditions combine to five flag bits, 0x1F, and the
    // other fields add nothing.
    EXPECT_EQ(flags, 0x1F);
    port.calls.clear();
    port.SetLineStatusWord(0);
    EXPECT_EQ(channel->CheckStatus(&flags), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(port.calls, Calls{"GetLineStatus"}) << "a new snapshot every time";
}

// A limit of 0 makes this a plain poll. The byte 0x80 must come back as 128 and not sign-extended,
// or it could be mistaken for an error.
TEST_F(SerialChannelTest, ReadCharWithLimitZeroTriesOnceAndNeverIdles) {
    auto channel = Made();
    EXPECT_EQ(channel->ReadChar(0), CL_NO_DATA);
    EXPECT_EQ(port.readAttempts, 1);
    EXPECT_EQ(port.idleCalls, 0);
    port.ArriveAfterIdles(0, "\x80");
    EXPECT_EQ(channel->ReadChar(0), 0x80);
}

// Ten idles of 10 ms reach the limit of 100. The first attempt comes before any idle and one more
// follows each idle, the last included, which makes 11; a byte that arrives with the final idle is
// still read.
TEST_F(SerialChannelTest, ReadCharWaitsOnTheTickClockUntilItsLimit) {
    auto channel = Made();
    port.SetIdleStep(10);
    EXPECT_EQ(channel->ReadChar(100), CL_NO_DATA);
    EXPECT_EQ(port.idleCalls, 10) << "the limit has passed once the clock reaches it";
    EXPECT_EQ(port.readAttempts, 11) << "every further attempt follows one idle";

    // The wait above left the count at 10, so without this reset bytes due after 3 idles would be
    // there at once.
    port.idleCalls = 0;
    port.ArriveAfterIdles(3, "Y");
    EXPECT_EQ(channel->ReadChar(100), 'Y');
    EXPECT_EQ(port.idleCalls, 3);
}

// A limit of 1000 ms would allow 100 idles, so the single one shows that the error ends the wait
// and not the clock. ReadBuffer returns the same code and leaves the buffer as it was, without a
// terminator.
TEST_F(SerialChannelTest, ANegativeIdleEndsTheWaitAtOnce) {
    auto channel = Made();
    port.SetIdleResult(CL_FAILED);
    EXPECT_EQ(channel->ReadChar(1000), CL_FAILED);
    EXPECT_EQ(port.idleCalls, 1);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(channel->ReadBuffer(buffer, 4, 1000), CL_FAILED);
    EXPECT_EQ(buffer[0], '#') << "no 0 byte after an idle error";
}

// The terminator is written in addition to the count, so a buffer needs room for count + 1 bytes,
// even for a count of 0.
TEST_F(SerialChannelTest, ReadBufferCountZeroWritesOnlyTheTerminator) {
    auto channel = Made();
    char buffer[2] = {'#', '#'};
    EXPECT_EQ(channel->ReadBuffer(buffer, 0, 300), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], '#');
    EXPECT_EQ(port.idleCalls, 0);
}

// "OK" is there at once and the line end comes after 5 idles, at 50 ms. Four bytes are fewer than
// the 10 asked for, so the call waits out its limit. New bytes do not restart the limit, or there
// would be 35 idles instead of 30.
TEST_F(SerialChannelTest, ReadBufferReturnsWhatArrivedWithinTheLimitAndTerminatesIt) {
    auto channel = Made();
    port.SetIdleStep(10);
    port.ArriveAfterIdles(0, "OK");
    port.ArriveAfterIdles(5, "\r\n");
    char buffer[11];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(channel->ReadBuffer(buffer, 10, 300), 4);
    EXPECT_EQ(std::string(buffer, 5), std::string("OK\r\n\0", 5));
    EXPECT_EQ(port.idleCalls, 30) << "300 ms of 10 ms idles";
}

// Three bytes at once and four after the second idle make 7, so the fourth idle's arrival supplies
// the missing 3, "hij". The call returns there, at 40 of 300 ms, without storing the surplus
// "XYZ".
TEST_F(SerialChannelTest, ReadBufferStopsAsSoonAsTheCountIsComplete) {
    auto channel = Made();
    port.ArriveAfterIdles(0, "abc");
    port.ArriveAfterIdles(2, "defg");
    port.ArriveAfterIdles(4, "hijXYZ");
    char buffer[11] = {};
    EXPECT_EQ(channel->ReadBuffer(buffer, 10, 300), 10);
    EXPECT_STREQ(buffer, "abcdefghij");
    EXPECT_EQ(port.idleCalls, 4);
}

// The null check comes before any contact with the port, so not even an idle is recorded.
TEST_F(SerialChannelTest, NullBuffersTouchNothing) {
    auto channel = Made();
    EXPECT_EQ(channel->ReadBuffer(nullptr, 10, 300), 0);
    EXPECT_EQ(channel->WriteBuffer(nullptr, 10), 0);
    EXPECT_TRUE(port.calls.empty());
}

// A short write is passed on as it is: 384 of 1024 bytes are reported and the single recorded call
// shows that the rest is not retried. Sending the remainder is up to the caller. WriteChar(89) is
// 'Y' in decimal.
TEST_F(SerialChannelTest, WritesPassThePortsResults) {
    auto channel = Made();
    port.SetWriteAccepts(384);
    EXPECT_EQ(channel->WriteBuffer("x", 1024), 384);
    EXPECT_EQ(channel->WriteChar('Y'), 0);
    port.SetWriteAccepts(0);
    EXPECT_EQ(channel->WriteChar('Y'), CL_WRITE_INCOMPLETE);
    EXPECT_EQ(port.calls, (Calls{"WriteBuffer(1024)", "WriteChar(89)", "WriteChar(89)"}))
        << "no pacing: the pacing time is 0";
}

// The count comes from one queue query with selector 1, and asking for it reads no bytes.
TEST_F(SerialChannelTest, BytesWaitingIsTheReceiveCount) {
    auto channel = Made();
    port.ArriveAfterIdles(0, "12345");
    EXPECT_EQ(channel->BytesWaiting(), 5);
    EXPECT_EQ(port.calls, Calls{"GetQueueStatus(1)"});
}

TEST_F(SerialChannelTest, NotSupportedAnswers803) {
    auto channel = Made();
    EXPECT_EQ(channel->NotSupported(), CL_UNSUPPORTED);
    EXPECT_TRUE(port.calls.empty());
}

// The clock starts at 4294967250, so after five idles the 32-bit tick count is past its end and
// reads 4. Elapsed time must be taken as an unsigned difference, here 4 - 4294967250 = 50 modulo
// 2^32; the wait then still ends after 10 idles.
TEST_F(SerialChannelTest, LimitsSurviveTheTickCountWrapping) {
    clock.Set(0xFFFFFFFFll - 45);  // the 32-bit tick count wraps 45 ms in
    auto channel = Made();
    port.SetIdleStep(10);
    EXPECT_EQ(channel->ReadChar(100), CL_NO_DATA);
    EXPECT_EQ(port.idleCalls, 10);
}

}  // namespace
