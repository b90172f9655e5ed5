// Win32ComLink: line parameters, handshake, control lines, line conditions,
// queue sizes and events, against the fake device.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "Win32LineFixture.h"

using namespace win32line;

namespace {

// --- SetLineParams / GetLineParams ------------------------------------------

struct ParamsCase {
    // Ends up as the readable test name through the lambda below the table, so it has to be unique
    // and made of letters, digits and underscores, which is what gtest accepts.
    const char* name;
    int baud;
    char parity;
    int dataBits;
    int stopBits;
    // Serves twice in the test: as the return value and as the pending error, because
    // SetLineParams stores the same code it returns.
    int result;
    // the record afterwards
    uint32_t recBaud;
    // For a refused row this is either the starting value or the new one, depending on how far the
    // checks got before one failed.
    uint8_t recParity;
    uint8_t recByteSize;
    uint8_t recStopBits;
};

// gtest finds this overload by argument lookup and prints the case name in failure output; without
// it the struct would be dumped as raw bytes.
void PrintTo(const ParamsCase& c, std::ostream* os) { *os << c.name; }

class SetLineParamsTest : public Win32LineTest, public ::testing::WithParamInterface<ParamsCase> {};

// Runs one table row against a fresh port whose record starts at 19200 baud, no parity, 8 data
// bits and one stop bit. Those starting values are what the refused rows expect in fields that
// were not reached. The record is compared in both outcomes, the device only after success.
TEST_P(SetLineParamsTest, ValidatesInOrderAndLeavesItsEditsInTheRecord) {
    const ParamsCase& c = GetParam();
    EXPECT_EQ(port->SetLineParams(c.baud, c.parity, c.dataBits, c.stopBits), c.result);
    EXPECT_EQ(port->PeekError(), c.result) << "every failure is stored";
    EXPECT_EQ(Record().BaudRate, c.recBaud);
    EXPECT_EQ(Record().Parity, c.recParity);
    EXPECT_EQ(Record().ByteSize, c.recByteSize);
    EXPECT_EQ(Record().StopBits, c.recStopBits);
    EXPECT_EQ(Sends(), c.result == 0 ? 1 : 0) << "a refused call sends nothing";
    // The device can be held to the record only when the call was sent. After a refusal the two
    // may differ, for instance 9600 in the record while the line still runs at 19200.
    if (c.result == 0) {
        EXPECT_EQ(line->State().BaudRate, c.recBaud);
        EXPECT_EQ(line->State().StopBits, c.recStopBits);
    }
}

// The rows fix the order of work: parity check, then baud and parity edits, then data bits, then
// stop bits. With 9600, 'E', 9, 1 the parity passes, so 9600 and EVENPARITY are written; 9 is then
// refused and ByteSize stays 8. With 9600, 'O', 7, 0 the 7 is written too and only StopBits keeps
// its old value. A bad parity letter leaves even the baud at 19200. Data bits from 4 to 8 pass,
// and 5 data bits give ONE5STOPBITS for either stop count.
INSTANTIATE_TEST_SUITE_P(
    Table, SetLineParamsTest,
    ::testing::Values(
        ParamsCase{"Plain9600N81", 9600, 'N', 8, 1, 0, 9600, NOPARITY, 8, ONESTOPBIT},
        ParamsCase{"Odd", 4800, 'O', 7, 2, 0, 4800, ODDPARITY, 7, TWOSTOPBITS},
        ParamsCase{"Even", 2400, 'E', 6, 1, 0, 2400, EVENPARITY, 6, ONESTOPBIT},
        ParamsCase{"Mark", 1200, 'M', 8, 1, 0, 1200, MARKPARITY, 8, ONESTOPBIT},
        ParamsCase{"Space", 1200, 'S', 8, 2, 0, 1200, SPACEPARITY, 8, TWOSTOPBITS},
        ParamsCase{"FiveBitsOneStopIs1_5", 1200, 'N', 5, 1, 0, 1200, NOPARITY, 5, ONE5STOPBITS},
        ParamsCase{"FiveBitsTwoStopIs1_5", 1200, 'N', 5, 2, 0, 1200, NOPARITY, 5, ONE5STOPBITS},
        ParamsCase{"FourBitsPassTheCheck", 300, 'N', 4, 1, 0, 300, NOPARITY, 4, ONESTOPBIT},
        ParamsCase{"BaudIsTheDevicesToJudge", 12345, 'N', 8, 1, 0, 12345, NOPARITY, 8, ONESTOPBIT},
        // Refusals: the record keeps what was edited before the check failed.
        ParamsCase{"LowerCaseParity", 9600, 'n', 8, 1, CL_BAD_PARITY, 19200, NOPARITY, 8,
                   ONESTOPBIT},
        ParamsCase{"NulParity", 9600, '\0', 8, 1, CL_BAD_PARITY, 19200, NOPARITY, 8, ONESTOPBIT},
        ParamsCase{"ParityCheckedFirst", 9600, 'X', 9, 0, CL_BAD_PARITY, 19200, NOPARITY, 8,
                   ONESTOPBIT},
        ParamsCase{"ThreeDataBits", 9600, 'N', 3, 1, CL_BAD_DATA_BITS, 9600, NOPARITY, 8,
                   ONESTOPBIT},
        ParamsCase{"NineDataBitsKeepBaudAndParity", 9600, 'E', 9, 1, CL_BAD_DATA_BITS, 9600,
                   EVENPARITY, 8, ONESTOPBIT},
        ParamsCase{"DataBitsBeforeStopBits", 9600, 'E', 9, 0, CL_BAD_DATA_BITS, 9600, EVENPARITY, 8,
                   ONESTOPBIT},
        ParamsCase{"ZeroStopBits", 9600, 'O', 7, 0, CL_BAD_STOP_BITS, 9600, ODDPARITY, 7,
                   ONESTOPBIT},
        ParamsCase{"ThreeStopBits", 9600, 'N', 8, 3, CL_BAD_STOP_BITS, 9600, NOPARITY, 8,
                   ONESTOPBIT}),
    [](const ::testing::TestParamInfo<ParamsCase>& p) { return p.param.name; });

// The port sends its whole record, not just the fields an operation changed. The 9600 and even
// parity left by the refused call therefore reach the device with the unrelated SetHandshake.
TEST_F(Win32LineTest, RefusedEditsTravelWithTheNextRecordSent) {
    EXPECT_EQ(port->SetLineParams(9600, 'E', 9, 1), CL_BAD_DATA_BITS);
    EXPECT_EQ(Sends(), 0);
    EXPECT_EQ(port->SetHandshake(0, 0), 0);
    EXPECT_EQ(line->State().BaudRate, 9600u);
    EXPECT_EQ(line->State().Parity, EVENPARITY);
}

// Here the values pass the port's own checks and the device turns them down. The record is not
// rolled back, so 250000 stays in it and goes out with the next successful send.
TEST_F(Win32LineTest, ADeviceRefusalIsStoredAndTheRecordKeepsTheRefusedValues) {
    line->RefuseSetCommState(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(port->SetLineParams(250000, 'N', 8, 1), CL_FAILED);
    EXPECT_EQ(port->PeekError(), CL_FAILED);
    EXPECT_EQ(Record().BaudRate, 250000u);
    // Zero lifts the refusal, so the following SetHandshake can deliver the record that was turned
    // down before.
    line->RefuseSetCommState(0);
    EXPECT_EQ(port->SetHandshake(0, 0), 0);
    EXPECT_EQ(line->State().BaudRate, 250000u) << "sent again by the next operation";
}

// Reads back three records in turn: a sent one, one edited by a refused call, and another sent
// one. The middle step shows that the getter answers from the port's copy, since the device never
// received those edits.
TEST_F(Win32LineTest, GetLineParamsReportsTheRecordNotTheDevice) {
    ASSERT_EQ(port->SetLineParams(1200, 'N', 5, 2), 0);
    int baud = 0, data = 0, stop = 0;
    char parity = 0;
    port->GetLineParams(&baud, &parity, &data, &stop);
    EXPECT_EQ(baud, 1200);
    EXPECT_EQ(parity, 'N');
    EXPECT_EQ(data, 5);
    // Asking for 5 data bits and 2 stop bits stored ONE5STOPBITS. The int result has no way to say
    // 1.5, so a caller that feeds these values back gets the same record, but not the 2 it first
    // passed.
    EXPECT_EQ(stop, 1) << "1.5 stop bits read as 1";

    port->SetLineParams(9600, 'S', 9, 2);  // refused after editing baud and parity
    port->GetLineParams(&baud, &parity, &data, &stop);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(parity, 'S');
    // The 9 was refused before ByteSize was written, so the 5 from the first call is still there
    // next to the new baud and parity.
    EXPECT_EQ(data, 5);

    ASSERT_EQ(port->SetLineParams(9600, 'M', 7, 2), 0);
    port->GetLineParams(&baud, &parity, &data, &stop);
    EXPECT_EQ(stop, 2);
    EXPECT_EQ(parity, 'M');
}

// SetLineParams cannot put such a value in the record, so the test plants it in the device and
// makes the port read it back. The letter starts as 'x' so that an output left unwritten would
// fail the check.
TEST_F(Win32LineTest, AParityValueWithoutALetterReadsAsNul) {
    DCB odd = line->State();
    odd.Parity = 7;
    line->SetState(odd);
    port->SetEventChar(0);  // reloads the record from the device
    char parity = 'x';
    int a, b, c;
    port->GetLineParams(&a, &parity, &b, &c);
    EXPECT_EQ(parity, '\0');
}

// --- SetHandshake / GetHandshake ---------------------------------------------

struct HandshakeCase {
    const char* name;
    int rx;
    int tx;
    // Return value and stored error are separate columns because they can differ: a bad receive
    // code returns CL_FAILED but leaves CL_BAD_RX_HANDSHAKE pending.
    int result;
    int pending;
    // True only where both codes were accepted; a refusal edits the record without a SetCommState
    // call.
    bool sent;
    // Expected record bits after the call, in this order, also for refused rows, where they show
    // how far the edits went.
    uint32_t inX, outX, dtrControl, rtsControl, cts, dsr;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class SetHandshakeTest : public Win32LineTest,
                         public ::testing::WithParamInterface<HandshakeCase> {};

// Each row starts from a record with two non-default flow settings, so leftovers of the old
// handshake would be seen. The test then checks four results separately: the returned code, the
// pending error, the record, and the pair of codes that GetHandshake remembers.
TEST_P(SetHandshakeTest, StoresAndReturnsTheRightCodesAndLeavesTheRecord) {
    const HandshakeCase& c = GetParam();
    // Start from DTR handshake with CTS flow, so "cleared first" shows.
    ASSERT_EQ(port->SetHandshake(LC_DTR, LC_CTS), 0);
    // The setup call sent a record of its own. Clearing the pending error and the call list makes
    // the checks below count only the call under test.
    port->TakeError();
    line->ClearCalls();

    EXPECT_EQ(port->SetHandshake(c.rx, c.tx), c.result);
    EXPECT_EQ(port->PeekError(), c.pending);
    EXPECT_EQ(Sends(), c.sent ? 1 : 0);
    EXPECT_EQ(Record().fInX, c.inX);
    EXPECT_EQ(Record().fOutX, c.outX);
    EXPECT_EQ(Record().fDtrControl, c.dtrControl);
    EXPECT_EQ(Record().fRtsControl, c.rtsControl);
    EXPECT_EQ(Record().fOutxCtsFlow, c.cts);
    EXPECT_EQ(Record().fOutxDsrFlow, c.dsr);
    // Neither code is -1 in an accepted row, so an output that was not written cannot pass by
    // chance.
    int rx = -1, tx = -1;
    EXPECT_EQ(port->GetHandshake(&rx, &tx), 0);
    // The remembered pair changes only on success. After a refusal it still names the setup codes,
    // although the record bits checked above have already been cleared or changed.
    if (c.result == 0) {
        EXPECT_EQ(rx, c.rx);
        EXPECT_EQ(tx, c.tx);
    } else {
        EXPECT_EQ(rx, LC_DTR) << "the remembered codes stay";
        EXPECT_EQ(tx, LC_CTS);
    }
}

// Also used in the RTS column, which works because RTS_CONTROL_ENABLE has the same value, 1, as
// DTR_CONTROL_ENABLE.
constexpr uint32_t E = DTR_CONTROL_ENABLE;
// Shared with the RTS column in the same way: both HANDSHAKE settings are 2.
constexpr uint32_t H = DTR_CONTROL_HANDSHAKE;

// Even the bad receive rows show DTR back at enable and CTS flow at 0, so the old settings are
// cleared before the receive code is checked. The receive edit comes next and the transmit check
// last: 1 with 14 sets fInX to 1 and is then refused, leaving that bit in the unsent record. In
// the same way 4 with -3 leaves RTS at handshake. When both codes are bad, as in 2 with 15, the
// receive error is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Table, SetHandshakeTest,
    ::testing::Values(HandshakeCase{"NoneNone", 0, 0, 0, 0, true, 0, 0, E, E, 0, 0},
                      HandshakeCase{"DtrCts", 3, 12, 0, 0, true, 0, 0, H, E, 1, 0},
                      HandshakeCase{"RtsXon", 4, 1, 0, 0, true, 0, 1, E, H, 0, 0},
                      HandshakeCase{"XonDsr", 1, 13, 0, 0, true, 1, 0, E, E, 0, 1},
                      HandshakeCase{"BadRxStores830Returns801", 2, 0, CL_FAILED,
                                    CL_BAD_RX_HANDSHAKE, false, 0, 0, E, E, 0, 0},
                      HandshakeCase{"NegativeRx", -1, 0, CL_FAILED, CL_BAD_RX_HANDSHAKE, false, 0,
                                    0, E, E, 0, 0},
                      HandshakeCase{"DsrAsRxUnsupported", 13, 0, CL_UNSUPPORTED, CL_UNSUPPORTED,
                                    false, 0, 0, E, E, 0, 0},
                      HandshakeCase{"RxCheckedFirst", 2, 15, CL_FAILED, CL_BAD_RX_HANDSHAKE, false,
                                    0, 0, E, E, 0, 0},
                      HandshakeCase{"DcdAsTxUnsupported", 0, 15, CL_UNSUPPORTED, CL_UNSUPPORTED,
                                    false, 0, 0, E, E, 0, 0},
                      HandshakeCase{"BadTxKeepsRxEditUnsent", 1, 14, CL_BAD_TX_HANDSHAKE,
                                    CL_BAD_TX_HANDSHAKE, false, 1, 0, E, E, 0, 0},
                      HandshakeCase{"NegativeTx", 4, -3, CL_BAD_TX_HANDSHAKE, CL_BAD_TX_HANDSHAKE,
                                    false, 0, 0, E, H, 0, 0}),
    [](const ::testing::TestParamInfo<HandshakeCase>& p) { return p.param.name; });

// The new codes are remembered only once the device has taken the record. The device's error value
// is translated on the way out: this one becomes CL_BAD_BAUD, where ERROR_INVALID_PARAMETER gives
// CL_FAILED.
TEST_F(Win32LineTest, ARefusedHandshakeRecordKeepsTheOldCodes) {
    ASSERT_EQ(port->SetHandshake(LC_XONXOFF, LC_XONXOFF), 0);
    line->RefuseSetCommState(static_cast<uint32_t>(-12));
    EXPECT_EQ(port->SetHandshake(LC_RTS, LC_CTS), CL_BAD_BAUD);
    EXPECT_EQ(port->PeekError(), CL_BAD_BAUD);
    int rx = 0, tx = 0;
    port->GetHandshake(&rx, &tx);
    EXPECT_EQ(rx, LC_XONXOFF);
    EXPECT_EQ(tx, LC_XONXOFF);
}

// The -1 starting values prove that both outputs are written even when no handshake was ever set.
TEST_F(Win32LineTest, HandshakeCodesStartAtZero) {
    int rx = -1, tx = -1;
    EXPECT_EQ(port->GetHandshake(&rx, &tx), 0);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(tx, 0);
}

// --- Break, ControlLine, TestLine -------------------------------------------

TEST_F(Win32LineTest, BreakSetsQueriesAndClears) {
    struct Step {
        int value;
        int result;
        const char* call;
    } steps[] = {{1, 1, "SetCommBreak"}, {-1, 1, nullptr},         {0, 0, "ClearCommBreak"},
                 {-5, 0, nullptr},       {5, 5, "ClearCommBreak"}, {70000, 4464, "ClearCommBreak"},
                 {1, 1, "SetCommBreak"}};
    // The steps share one port and depend on their order, since a query answers with the state the
    // step before it left. In this table 1 sets the break, 0 and other positive values clear it,
    // and negative values only ask. The state keeps the low 16 bits of the value: 70000 - 65536 =
    // 4464, which is returned and also answered by the next query.
    for (const Step& s : steps) {
        line->ClearCalls();
        EXPECT_EQ(port->Break(s.value), s.result) << s.value;
        // Runs before the call names are collected, so the exact comparison below also proves that
        // this query makes no device call.
        EXPECT_EQ(port->ControlLine(LC_BREAK, -1), s.result) << "code 7 answers as Break(-1)";
        const auto names = line->CallNames();
        if (s.call) {
            EXPECT_EQ(names, std::vector<std::string>{s.call}) << s.value;
        } else {
            EXPECT_TRUE(names.empty()) << s.value;
        }
    }
    EXPECT_EQ(port->PeekError(), 0);
}

// The remembered state follows the device: it changes only when the device call succeeds, so a
// query after the failed clear still answers 1.
TEST_F(Win32LineTest, AFailedBreakStores827AndKeepsTheState) {
    ASSERT_EQ(port->Break(1), 1);
    line->RefuseBreak(true);
    EXPECT_EQ(port->Break(0), CL_BREAK_FAILED);
    EXPECT_EQ(port->PeekError(), CL_BREAK_FAILED);
    EXPECT_EQ(port->Break(-1), 1);
    EXPECT_EQ(port->ControlLine(LC_BREAK, 0), CL_BREAK_FAILED) << "code 7 passes the value on";
}

TEST_F(Win32LineTest, ControlLineSetsDtrAndRtsAtOnceAndOnlyRecordsTheSetting) {
    struct Step {
        int code;
        int value;
        int result;
        // Zero can mean "none" because none of the four escape codes used here has that value.
        int64_t escape;  // 0: none
        uint32_t dtrControl;
        uint32_t rtsControl;
    } steps[] = {
        {LC_DTR, 0, 0, CLRDTR, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {LC_DTR, -1, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {LC_RTS, 5, 1, SETRTS, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {LC_RTS, 0, 0, CLRRTS, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {LC_DTR, -7, 1, SETDTR, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {LC_RTS, -1, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
    };
    // Each step builds on the one before, starting with both lines enabled. Only -1 is a query: -7
    // counts as "on" and raises DTR, unlike Break, where -5 just asks. Other nonzero values are
    // reduced to 1 in the result, as with 5 for RTS.
    for (const Step& s : steps) {
        line->ClearCalls();
        EXPECT_EQ(port->ControlLine(s.code, s.value), s.result) << s.code << "," << s.value;
        const auto calls = line->Calls();
        int escapes = 0;
        // Looks at the whole list rather than one position, so other device calls may appear
        // around the escape, as long as the record is not among them.
        for (const auto& c : calls) {
            if (c.name == "EscapeCommFunction") {
                ++escapes;
                EXPECT_EQ(c.args[0], s.escape);
            }
            EXPECT_NE(c.name, "SetCommState") << "the record is not sent";
        }
        EXPECT_EQ(escapes, s.escape ? 1 : 0);
        // The record must follow the line even though it is not sent here. Otherwise the next
        // operation that sends the whole record would put the line back to its old setting.
        EXPECT_EQ(Record().fDtrControl, s.dtrControl);
        EXPECT_EQ(Record().fRtsControl, s.rtsControl);
    }
}

TEST_F(Win32LineTest, ControlLineQueriesTheInputLinesWithoutUsingTheValue) {
    struct Case {
        uint32_t modem;
        int code;
        int expected;
    } cases[] = {{MS_CTS_ON, LC_CTS, 1},
                 {0, LC_CTS, 0},
                 {MS_DSR_ON, LC_DSR, 1},
                 {MS_RING_ON, LC_RI, 1},
                 {MS_RLSD_ON, LC_DCD, 1},
                 {0xF0 & ~MS_RLSD_ON, LC_DCD, 0},
                 {0xF0, 17, 0},
                 {0xF0, 18, 0},
                 {0xF0, 19, 0},
                 {0xF0, 20, 0},
                 {0xF0, 2, 2},
                 {0xF0, 16, 2},
                 {0xF0, 5, 2},
                 {0xF0, -1, 2},
                 {0xF0, 32, 2}};
    // 0xF0 is the four modem status bits together, so a row with it shows that a code does not
    // react to the wrong bit. Codes 17 to 20 are known but answer 0 whatever the status, while
    // unknown codes answer 2, which cannot be mistaken for a line state.
    for (const Case& c : cases) {
        line->SetModemStatus(c.modem);
        line->ClearCalls();
        EXPECT_EQ(port->ControlLine(c.code, 0), c.expected) << c.code;
        // The value passed is 0, which would drop the line for DTR or RTS. For these codes no
        // output may be touched.
        EXPECT_EQ(line->CountOf("EscapeCommFunction"), 0) << c.code;
    }
}

// Masks 1 and 2 answer the recorded DTR and RTS states, so after DTR was dropped they give 0 and
// 1. The larger masks are tested against the modem status, where one matching bit is enough.
TEST_F(Win32LineTest, TestLineAnswersTheRecordedStatesAndTheModemStatus) {
    line->SetModemStatus(MS_CTS_ON | MS_DSR_ON);
    port->ControlLine(LC_DTR, 0);
    line->SetModemStatus(MS_CTS_ON | MS_DSR_ON);
    EXPECT_EQ(port->TestLine(1), 0);
    EXPECT_EQ(port->TestLine(2), 1);
    EXPECT_EQ(port->TestLine(MS_CTS_ON), 1);
    EXPECT_EQ(port->TestLine(MS_RING_ON), 0);
    EXPECT_EQ(port->TestLine(MS_RING_ON | MS_DSR_ON), 1) << "any bit of the mask";
    line->FailModemStatus(true);
    EXPECT_EQ(port->TestLine(MS_CTS_ON), 0) << "an unreadable status is all lines off";
}

// --- error conditions and the LineStatus snapshot ----------------------------

struct ConditionCase {
    const char* name;
    // The bit the fake device hands out as its communication error.
    uint32_t ceBit;
    // The code that asks ControlLine for the same condition.
    int code;
    // Index of a two-bit field in LineStatus, so field n starts at bit 2 * n.
    int field;
};

void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

class LineConditionTest : public Win32LineTest,
                          public ::testing::WithParamInterface<ConditionCase> {};

// Follows one error bit through the port: the device holds it, a collecting call adds it to the
// port's accumulated bits, queries read it, and GetLineStatus reports and then clears it.
TEST_P(LineConditionTest, ReportedOnceAfterItWasCollected) {
    const ConditionCase& c = GetParam();
    line->ReportErrors(c.ceBit);
    EXPECT_EQ(port->ControlLine(c.code, -1), 0) << "not collected yet";
    QueueStatus q{};
    port->GetQueueStatus(&q, 1);  // collects
    EXPECT_EQ(port->ControlLine(c.code, -1), 1);
    EXPECT_EQ(port->ControlLine(c.code, -1), 1) << "queries do not clear";

    LineStatus s{};
    EXPECT_EQ(port->GetLineStatus(&s), 0);
    EXPECT_EQ(s.Field(c.field), 1);
    // 0x5 is field 0 and field 1 at 1 each. For field 11 the condition adds 1 << 22, which makes
    // 0x400005; a second condition or a stray upper bit of a field would break the match.
    EXPECT_EQ(s.Word(), 0x5u | (1u << (2 * c.field))) << "DTR and RTS on, only this condition";
    // The snapshot before this line consumed the condition, so a query made afterwards can no
    // longer see it.
    EXPECT_EQ(port->ControlLine(c.code, -1), 0);
    EXPECT_EQ(port->GetLineStatus(&s), 0);
    EXPECT_EQ(s.Field(c.field), 0) << "one snapshot only";
}

// Fields 11 to 15 follow the order of the rows. Each row sets a single bit, so two conditions
// swapped in the port would show up.
INSTANTIATE_TEST_SUITE_P(
    Table, LineConditionTest,
    ::testing::Values(ConditionCase{"BreakReceived", CE_BREAK, LC_BREAK_RECEIVED, 11},
                      ConditionCase{"Parity", CE_RXPARITY, LC_PARITY_ERROR, 12},
                      ConditionCase{"Framing", CE_FRAME, LC_FRAMING_ERROR, 13},
                      ConditionCase{"RxOverflow", CE_RXOVER, LC_RX_OVERFLOW, 14},
                      ConditionCase{"Overrun", CE_OVERRUN, LC_OVERRUN, 15}),
    [](const ::testing::TestParamInfo<ConditionCase>& p) { return p.param.name; });

TEST_F(Win32LineTest, EveryCollectorAddsTheDevicesErrorBits) {
    const std::vector<std::pair<const char*, std::function<void()>>> collectors = {
        {"GetQueueStatus",
         [&] {
             QueueStatus q{};
             port->GetQueueStatus(&q, 1);
         }},
        {"WriteBuffer", [&] { port->WriteBuffer("x", 1); }},
        {"ReadBuffer",
         [&] {
             char b[4];
             port->ReadBuffer(b, 4);
         }},
        {"RefreshModemStatus", [&] { port->RefreshModemStatus(); }},
    };
    // The same port serves all collectors, so each round has to start and end in a known state.
    for (const auto& [name, collect] : collectors) {
        LineStatus s{};
        // Drops the framing error the previous round collected. Without it the "not yet" check
        // below would fail from the second round on.
        port->GetLineStatus(&s);
        line->ReportErrors(CE_FRAME);
        // Shows that the ControlLine query does not collect by itself; otherwise the check after
        // collect() would prove nothing about the collector.
        EXPECT_EQ(port->ControlLine(LC_FRAMING_ERROR, -1), 0) << name;
        collect();
        EXPECT_EQ(port->ControlLine(LC_FRAMING_ERROR, -1), 1) << name;
    }
}

// --- queue sizes and events --------------------------------------------------

TEST_F(Win32LineTest, SetQueueSizesZeroKeepsSizesEmptiesTwiceAndResends) {
    // The arguments are receive size, XOFF limit and transmit size. Zero for each keeps the value
    // in force, yet the port still goes through the full sequence.
    EXPECT_EQ(port->SetQueueSizes(0, 0, 0), 0);
    const auto calls = line->Calls();
    const std::vector<std::string> expected = {"PurgeComm", "PurgeComm", "SetupComm",
                                               "PurgeComm", "PurgeComm", "SetCommState"};
    // Must stop the test on a mismatch, because the checks below index the call list by position.
    ASSERT_EQ(line->CallNames(), expected);
    EXPECT_EQ(calls[0].args[0], PURGE_RXCLEAR);
    EXPECT_EQ(calls[1].args[0], PURGE_TXCLEAR);
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{4096, 16384}));
    EXPECT_EQ(calls[5].dcb.XoffLim, 128);
    // 4096 / 4 = 1024: the XON limit is derived from the receive size and has no argument of its
    // own.
    EXPECT_EQ(calls[5].dcb.XonLim, 1024) << "follows the receive queue in force";
}

TEST_F(Win32LineTest, SetQueueSizesTakesNewSizesAndLimits) {
    EXPECT_EQ(port->SetQueueSizes(0x12000, 300, 2048), 0);
    // Index 2 is SetupComm, after the two purges. Only the low 16 bits of a size are used, so
    // 0x12000 becomes 0x2000, or 8192 bytes.
    EXPECT_EQ(line->Calls()[2].args, (std::vector<int64_t>{0x2000, 2048}));
    EXPECT_EQ(Record().XonLim, 0x2000 / 4);
    EXPECT_EQ(Record().XoffLim, 300);
    line->RefuseSetCommState(ERROR_INVALID_PARAMETER);
    // This failure is stored, unlike those of the event operations tested next.
    EXPECT_EQ(port->SetQueueSizes(0, 0, 0), CL_FAILED);
    EXPECT_EQ(port->PeekError(), CL_FAILED);
}

// The mask starts at 99 so that the readback cannot pass unwritten. The device's error value is
// translated to CL_NO_MEMORY in all three calls, but the caller sees it only in the return value.
TEST_F(Win32LineTest, EventOperationsReturnFailuresWithoutStoringThem) {
    uint32_t mask = 99;
    EXPECT_EQ(port->SetEventMask(EV_RXCHAR), 0);
    EXPECT_EQ(port->GetEventMask(&mask), 0);
    EXPECT_EQ(mask, EV_RXCHAR);
    line->FailEventCalls(static_cast<uint32_t>(-4));
    EXPECT_EQ(port->SetEventMask(EV_RXCHAR), CL_NO_MEMORY);
    EXPECT_EQ(port->GetEventMask(&mask), CL_NO_MEMORY);
    uint32_t events = 0;
    EXPECT_EQ(port->WaitEvent(&events), CL_NO_MEMORY);
    EXPECT_EQ(port->PeekError(), 0);
}

// Unlike SetHandshake, which sends the port's record with its unsent edits, SetEventChar first
// reads the state from the device and changes only that. The answer is 1 for success and 0 for
// failure, the reverse of the other operations here.
TEST_F(Win32LineTest, SetEventCharReloadsTheRecordAndAnswersTheTruthValue) {
    port->SetLineParams(9600, 'N', 9, 1);  // edits 9600 into the record, unsent
    port->TakeError();
    EXPECT_EQ(port->SetEventChar('~'), 1);
    EXPECT_EQ(Record().BaudRate, 19200u) << "the unsent edit is dropped";
    EXPECT_EQ(line->State().EvtChar, '~');
    line->RefuseSetCommState(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(port->SetEventChar('!'), 0);
    EXPECT_EQ(port->PeekError(), 0) << "nothing stored";
}

// Three waits on one port, each ended by a different cause. The caller tells them apart by the
// result and the event bits: 0 with EV_RXCHAR, 0 without it, and CL_FAILED.
TEST_F(Win32LineTest, WaitEventWakesOnArrivalOnAMaskChangeAndOnAPulledDevice) {
    ASSERT_EQ(port->SetEventMask(EV_RXCHAR), 0);
    uint32_t events = 0;

    // Nothing orders this thread against the wait, so the character may come before or during it.
    // The result has to be the same in both cases.
    std::thread arrival([&] { line->Receive("x"); });
    EXPECT_EQ(port->WaitEvent(&events), 0);
    EXPECT_EQ(events, EV_RXCHAR);
    arrival.join();
    char b[2];
    // Takes the character out of the queue, so the next wait starts with no input left over.
    port->ReadBuffer(b, 2);

    // Holds the mask change back until the second WaitCommEvent has been counted. Set earlier, it
    // would find no pending wait to end.
    std::thread other([&] {
        while (line->CountOf("WaitCommEvent") < 2) std::this_thread::yield();
        port->SetEventMask(EV_RXCHAR);
    });
    // Setting a mask ends a pending wait even when the mask is the same as before. That counts as
    // success, so a caller must look at the event bits before it reads.
    EXPECT_EQ(port->WaitEvent(&events), 0);
    EXPECT_EQ(events & EV_RXCHAR, 0u);
    other.join();

    EXPECT_FALSE(port->IsDeviceGone());
    line->Disconnect();
    // The wait must return here and not block for good. The failure also marks the device as gone,
    // while the pending error stays 0.
    EXPECT_EQ(port->WaitEvent(&events), CL_FAILED);
    EXPECT_EQ(events & EV_RXCHAR, 0u);
    EXPECT_TRUE(port->IsDeviceGone());
    EXPECT_EQ(port->PeekError(), 0);
}

}  // namespace
