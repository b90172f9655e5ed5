// The contract every port type keeps: the open-count table, the pending
// error, the LineStatus packing, the reserved operations.
#include <gtest/gtest.h>

#include <climits>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "tests/support/comm/FakeCommPorts.h"
#include "tests/unit/comlink/ScriptedComLink.h"

namespace {

// The port's first constructor argument counts from 0, so index 2 is the COM3 added here and
// g_openCount[2] is its counter.
class OpenCountTest : public ::testing::Test {
protected:
    fakecomm::FakeCommPorts ports;
    std::shared_ptr<fakecomm::FakeCommLine> com3 = ports.Add(3);
};

TEST_F(OpenCountTest, SecondObjectForAHeldIndexIsRefusedWithoutTouchingTheDevice) {
    auto first = std::make_unique<Win32ComLink>(2, 4096, 16384, 0);
    ASSERT_EQ(first->PeekError(), 0);
    EXPECT_EQ(g_openCount[2], 1);

    auto second = std::make_unique<Win32ComLink>(2, 4096, 16384, 0);
    EXPECT_EQ(second->PeekError(), CL_ALREADY_OPEN);
    EXPECT_EQ(ports.OpenRequests().size(), 1u) << "no CreateFile for the refused object";

    // Taking one off here would drop the counter to 0 while the first object still holds the port,
    // and the table would no longer refuse a third.
    second.reset();
    EXPECT_EQ(g_openCount[2], 1) << "the refused object gives back nothing";
    EXPECT_EQ(com3->OpenCount(), 1) << "the first object's device is still open";
    EXPECT_EQ(com3->CountOf("CloseHandle"), 0);

    first.reset();
    EXPECT_EQ(g_openCount[2], 0);
}

TEST_F(OpenCountTest, OnlyDestructionGivesTheCounterBack) {
    auto first = std::make_unique<Win32ComLink>(2, 4096, 16384, 0);
    ASSERT_EQ(first->Close(), 0);
    EXPECT_EQ(g_openCount[2], 1) << "Close keeps the counter";
    {
        // The device is closed by now, but the index still belongs to the first object. The inner
        // scope destroys the refused object before that one is released.
        Win32ComLink refused(2, 4096, 16384, 0);
        EXPECT_EQ(refused.PeekError(), CL_ALREADY_OPEN);
    }
    first.reset();
    EXPECT_EQ(g_openCount[2], 0);
    Win32ComLink again(2, 4096, 16384, 0);
    EXPECT_EQ(again.PeekError(), 0);
    EXPECT_EQ(com3->OpenCount(), 1);
}

TEST_F(OpenCountTest, AFailedOpenLeavesTheTableAndMakesNoDeviceCallAtDestruction) {
    // Index 6 is inside the table, so the error is CL_FAILED and not CL_NO_PORT; the counter must
    // read 0 even before destruction.
    auto absent = std::make_unique<Win32ComLink>(6, 4096, 16384, 0);  // no COM7
    EXPECT_EQ(absent->PeekError(), CL_FAILED);
    EXPECT_EQ(g_openCount[6], 0);
    absent.reset();
    EXPECT_EQ(g_openCount[6], 0);
    EXPECT_EQ(com3->Calls().size(), 0u);
}

TEST_F(OpenCountTest, IndicesOutsideTheTableAreRefusedAndNoDeviceNameIsMade) {
    // The values lie on both sides of the table, with kOpenCountPorts the first index past its
    // end. INT_MAX also needs the check to come first, since making the COM number from it, index
    // + 1, would overflow.
    for (int index : {-1, -35, kOpenCountPorts, kOpenCountPorts + 1, INT_MAX, INT_MIN}) {
        Win32ComLink port(index, 4096, 16384, 0);
        EXPECT_EQ(port.PeekError(), CL_NO_PORT) << index;
    }
    EXPECT_TRUE(ports.OpenRequests().empty());
    for (int i = 0; i < kOpenCountPorts; ++i) EXPECT_EQ(g_openCount[i], 0) << i;
}

TEST_F(OpenCountTest, TheTableCoversTheWizardsPorts) {
    EXPECT_GE(kOpenCountPorts, 35);
    auto com35 = ports.Add(35);
    Win32ComLink port(34, 4096, 16384, 0);
    EXPECT_EQ(port.PeekError(), 0);
    EXPECT_EQ(ports.OpenRequests().back(), "\\\\.\\COM35");
}

TEST(PendingErrorTest, TakeReturnsTheCodeOncePeekAsOftenAsAsked) {
    ScriptedComLink port;
    port.SetPending(CL_BAD_PARITY);
    EXPECT_EQ(port.PeekError(), CL_BAD_PARITY);
    EXPECT_EQ(port.PeekError(), CL_BAD_PARITY);
    EXPECT_EQ(port.TakeError(), CL_BAD_PARITY);
    EXPECT_EQ(port.TakeError(), 0);
    EXPECT_EQ(port.PeekError(), 0);
}

// Returned and stored codes are checked apart: the second call returns 0, yet the parity error
// stays stored until the bad data bits replace it.
TEST(PendingErrorTest, ALaterFailureOverwritesALaterSuccessLeavesIt) {
    fakecomm::FakeCommPorts ports;
    ports.Add(1);
    Win32ComLink port(0, 4096, 16384, 0);
    EXPECT_EQ(port.SetLineParams(9600, 'x', 8, 1), CL_BAD_PARITY);
    EXPECT_EQ(port.SetLineParams(9600, 'N', 8, 1), 0);
    EXPECT_EQ(port.PeekError(), CL_BAD_PARITY);
    EXPECT_EQ(port.SetLineParams(9600, 'N', 9, 1), CL_BAD_DATA_BITS);
    EXPECT_EQ(port.TakeError(), CL_BAD_DATA_BITS);
}

TEST(ReservedTest, BothAnswerUnsupportedOnTheBaseAndTheWin32Port) {
    ScriptedComLink base;
    EXPECT_EQ(base.Reserved1(), CL_UNSUPPORTED);
    EXPECT_EQ(base.Reserved2(), CL_UNSUPPORTED);
    EXPECT_EQ(base.PeekError(), 0) << "nothing stored";
    EXPECT_TRUE(base.calls.empty());

    fakecomm::FakeCommPorts ports;
    auto line = ports.Add(1);
    Win32ComLink port(0, 4096, 16384, 0);
    // Drops whatever opening the port recorded, so that the list shows just what the two
    // operations add.
    line->ClearCalls();
    EXPECT_EQ(port.Reserved1(), CL_UNSUPPORTED);
    EXPECT_EQ(port.Reserved2(), CL_UNSUPPORTED);
    EXPECT_EQ(port.PeekError(), 0);
    EXPECT_TRUE(line->Calls().empty());
}

// Field n of the LineStatus sits at bits 2n and 2n+1 of the little-endian word.
TEST(LineStatusPackingTest, FieldNOccupiesBits2nAnd2nPlus1) {
    for (int n = 0; n < 16; ++n) {
        // Zero is left out, as it would change nothing in a cleared status. For n = 5 and value 2
        // the word is 2 << 10 = 0x800, which in little-endian order is byte 1 holding 2 << 2 = 8.
        for (int value : {1, 2, 3}) {
            LineStatus s{};
            s.SetField(n, value);
            EXPECT_EQ(s.Word(), static_cast<uint32_t>(value) << (2 * n)) << n << "=" << value;
            EXPECT_EQ(s.Field(n), value);
            EXPECT_EQ(s.bytes[n / 4], value << (2 * (n % 4))) << "first field of a byte lowest";
        }
    }
    LineStatus all{};
    // n % 3 runs 0, 1, 2, so adjacent fields differ and one that spills into its neighbour shows
    // up when read back.
    for (int n = 0; n < 16; ++n) all.SetField(n, n % 3);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(all.Field(n), n % 3) << "neighbours untouched";
}

TEST(LineStatusPackingTest, FieldOrderIsTheContractsTable) {
    const int expected[16] = {LC_DTR,
                              LC_RTS,
                              LC_BREAK,
                              LC_DSR,
                              LC_CTS,
                              LC_RI,
                              LC_DCD,
                              20,
                              19,
                              17,
                              18,
                              LC_BREAK_RECEIVED,
                              LC_PARITY_ERROR,
                              LC_FRAMING_ERROR,
                              LC_RX_OVERFLOW,
                              LC_OVERRUN};
    // The position in the table is the field number, so codes 20, 19, 17, 18 belong to fields 7 to
    // 10 in just that order, though they do not ascend.
    for (int n = 0; n < 16; ++n) EXPECT_EQ(LineStatus::kFieldCodes[n], expected[n]) << n;
}

}  // namespace
