// LineSettings and LineControl: what they save, apply and put back, and the
// order in which guards over one port restore it.
#include <gtest/gtest.h>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "tests/support/comm/FakeCommPorts.h"
#include "tests/unit/comlink/ScriptedComLink.h"

using namespace platform::comm;

namespace {

using Calls = std::vector<std::string>;

// A channel whose port already had an error: it makes no guards of its own,
// so the guards under test are the only ones talking to the port.
class LineGuardsTest : public ::testing::Test {
protected:
    // The order matters: the error must be pending while the channel is constructed, so that it
    // makes no guards, and must be taken afterwards, so that the tests start with no leftover code
    // for PeekError to find.
    void SetUp() override {
        port.SetPending(CL_FAILED);
        channel = std::make_unique<SerialChannel>(&port);
        port.TakeError();
    }
    // Declared before the channel, so it is destroyed after it and the channel's pointer to the
    // port stays valid to the end.
    ScriptedComLink port;
    std::unique_ptr<SerialChannel> channel;
};

// The constructor first reads the port's set and then sends 1200,N,8,1; the destructor sends back
// what was read. The starting set differs from that in all four values, so one that was not
// restored would show.
TEST_F(LineGuardsTest, LineSettingsAppliesItsStartAtOnceAndRestoresTheSavedSet) {
    port.SetParams(19200, 'E', 7, 2);
    {
        LineSettings settings(channel.get());
        EXPECT_EQ(port.calls, (Calls{"GetLineParams", "SetLineParams(1200,N,8,1)"}));
        // Leaves the check after the scope with the destructor's call alone.
        port.calls.clear();
    }
    EXPECT_EQ(port.calls, (Calls{"SetLineParams(19200,E,7,2)"}));
}

// Two rules are compared. A single setter that is refused returns to its former value, so data
// bits stay 8 after a refused 9; Set keeps all it was given, even when the port refuses it.
TEST_F(LineGuardsTest, SingleSettersRollBackTheirOwnValueOnARefusal) {
    LineSettings settings(channel.get());
    EXPECT_EQ(settings.SetBaud(38400), 0);
    EXPECT_EQ(settings.Baud(), 38400);

    port.SetLineParamsResult(CL_BAD_DATA_BITS);
    EXPECT_EQ(settings.SetDataBits(9), CL_FAILED);
    EXPECT_EQ(settings.DataBits(), 8);
    EXPECT_EQ(port.PeekError(), CL_BAD_DATA_BITS) << "the port's own code stays pending there";
    EXPECT_EQ(settings.SetBaud(1), CL_FAILED);
    EXPECT_EQ(settings.Baud(), 38400);
    // SetParity reports a refusal as 0xFF, unlike the other setters, which answer CL_FAILED.
    // Callers can't test all of them in the same way.
    EXPECT_EQ(settings.SetParity('X'), 0xFF);
    EXPECT_EQ(settings.Parity(), 'N');

    EXPECT_EQ(settings.Set(9600, 'E', 9, 2), CL_FAILED);
    EXPECT_EQ(settings.DataBits(), 9) << "Set keeps refused values";
    EXPECT_EQ(settings.Parity(), 'E');

    port.SetLineParamsResult(0);
    EXPECT_EQ(settings.SetParity('N'), 0);
    // 9600, 9 and 2 come from the refused Set above: a single setter sends the whole stored set
    // with its own value replaced.
    EXPECT_EQ(port.calls.back(), "SetLineParams(9600,N,9,2)");
}

TEST_F(LineGuardsTest, LineSettingsWithoutAChannelHasNoPort) {
    port.calls.clear();
    {
        LineSettings settings(nullptr);
        EXPECT_EQ(settings.Apply(), CL_FAILED);
        EXPECT_EQ(settings.Set(9600, 'N', 8, 1), CL_FAILED);
        EXPECT_EQ(settings.SetBaud(9600), CL_FAILED);
        EXPECT_EQ(settings.SetDataBits(8), CL_FAILED);
        EXPECT_EQ(settings.SetParity('N'), 0xFF);
    }
    // Checked after the scope has closed, so it covers the destructor too: with no channel there
    // is nothing to restore.
    EXPECT_TRUE(port.calls.empty());
}

// The guard reads status and codes when made and sends nothing then. Later SetHandshake calls
// change the current codes but not the saved pair, which the destructor sends back as 3 and 12.
TEST_F(LineGuardsTest, LineControlRestoresTheCodesItFound) {
    port.SetHandshakeCodes(LC_DTR, LC_CTS);
    {
        LineControl control(channel.get());
        EXPECT_EQ(port.calls, (Calls{"GetLineStatus", "GetHandshake"}));
        EXPECT_EQ(control.SavedReceiveCode(), LC_DTR);
        EXPECT_EQ(control.SavedTransmitCode(), LC_CTS);
        EXPECT_EQ(control.SetHandshake(0, 0), 0);
        port.SetHandshakeResult(CL_UNSUPPORTED);
        // The port's own code comes through unchanged here, whereas LineSettings turns a refusal
        // into CL_FAILED.
        EXPECT_EQ(control.SetHandshake(13, 0), CL_UNSUPPORTED);
        EXPECT_EQ(control.ReceiveCode(), 13) << "stored even when refused";
        port.SetHandshakeResult(0);
        port.calls.clear();
    }
    EXPECT_EQ(port.calls, (Calls{"SetHandshake(3,12)"}));
}

// Fields 12, 13, 14 and 11 feed parity, framing, receive overflow and break. Field 15 is left at
// 0, so Overrun must answer 0 although its neighbours are set. The values 2 and 3 show that
// accessors return the stored number, not a yes or no.
TEST_F(LineGuardsTest, AccessorsReadTheLastSnapshotNotTheLine) {
    LineStatus s{};
    s.SetField(12, 1);
    s.SetField(13, 2);
    s.SetField(14, 3);
    s.SetField(11, 1);
    port.SetLineStatusWord(s.Word());
    LineControl control(channel.get());
    EXPECT_EQ(control.ParityError(), 1);
    EXPECT_EQ(control.FramingError(), 2) << "the 2-bit value as stored";
    EXPECT_EQ(control.ReceiveOverflow(), 3);
    EXPECT_EQ(control.Overrun(), 0);
    EXPECT_EQ(control.BreakDetected(), 1);

    port.SetLineStatusWord(0);
    EXPECT_EQ(control.ParityError(), 1) << "until the next RefreshStatus";
    EXPECT_EQ(control.RefreshStatus(), 0);
    EXPECT_EQ(control.ParityError(), 0);
    EXPECT_EQ(control.BreakDetected(), 0);
}

// The system's order over a real Win32 port: the port page's own
// LineSettings goes first, then the channel with its handshake guard and its
// line settings. The port ends as it was before the channel was made.
TEST(GuardRestoreOrderTest, ThePortEndsWithThePreChannelSettings) {
    // Declared ahead of the port, so the fake ports outlive it: locals are destroyed in reverse
    // order.
    fakecomm::FakeCommPorts ports;
    auto line = ports.Add(1);
    Win32ComLink port(0, 4096, 16384, 0);
    ASSERT_EQ(port.PeekError(), 0);
    // This baseline differs from the channel's 9600 without XON/XOFF and from the page guard's
    // 1200, so each later state shows which layer set it.
    ASSERT_EQ(port.SetLineParams(4800, 'O', 7, 2), 0);
    ASSERT_EQ(port.SetHandshake(LC_XONXOFF, LC_XONXOFF), 0);

    auto channel = std::make_unique<SerialChannel>(&port);
    uint16_t flags = 0;
    ASSERT_EQ(channel->CheckStatus(&flags), 0);
    EXPECT_EQ(line->State().BaudRate, 9600u);
    EXPECT_EQ(line->State().fInX, 0u);

    LineControl* control = channel->GetLineControl();
    control->SetHandshake(0, 0);
    // Made while the channel's 9600 is in force, so 9600 is what this guard saves before it sends
    // its own 1200.
    auto pageSettings = std::make_unique<LineSettings>(channel.get());
    EXPECT_EQ(line->State().BaudRate, 1200u);
    pageSettings->SetBaud(38400);
    pageSettings->SetParity('N');
    pageSettings->SetDataBits(8);
    EXPECT_EQ(line->State().BaudRate, 38400u);

    line->ClearCalls();
    // The page's guard has to go before the channel. It saved 9600, so releasing it last would
    // leave the port at 9600 instead of 4800.
    pageSettings.reset();
    EXPECT_EQ(line->State().BaudRate, 9600u) << "the page's guard saved the channel's base";
    channel.reset();
    const DCB end = line->State();
    EXPECT_EQ(end.BaudRate, 4800u);
    EXPECT_EQ(end.Parity, ODDPARITY);
    EXPECT_EQ(end.ByteSize, 7);
    EXPECT_EQ(end.StopBits, TWOSTOPBITS);
    EXPECT_EQ(end.fInX, 1u);
    EXPECT_EQ(end.fOutX, 1u);

    // Three records went out: page restore, handshake restore, line restore.
    const auto calls = line->Calls();
    // Pairs of baud rate and fInX are enough to tell the restores apart: {9600,0} is the page's,
    // {9600,1} brings back XON/XOFF while the channel's rate still holds, and {4800,1} brings back
    // the original line parameters.
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    for (const auto& c : calls) {
        if (c.name == "SetCommState") sent.emplace_back(c.dcb.BaudRate, c.dcb.fInX);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{9600, 0}, {9600, 1}, {4800, 1}}));
}

}  // namespace
