// The record <-> termios mapping on its own: which termios bits each kind of
// record asks for, that the bits read back give the same record, which
// records no tty can take, and which rates need termios2.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "platform/comm/TermiosMapping.h"

using namespace platform::comm;

namespace {

// Checks the conversion between DCB records and termios in memory, with no device opened. Record()
// gives a valid DCB and Cooked() a termios full of settings that clash with it. ApplyDcb writes
// the record into the termios, DcbFromTermios turns the result back into a record, and
// TookSettings compares what was sent with what was read back. DcbExpressible, StandardSpeed and
// RateOf are tested on tables of their own. The masks below confine comparisons to bits a record
// decides, so expected values need not name the rest.
constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// IXANY is left out because no row asks for it; the table test checks separately that it is
// cleared.
constexpr tcflag_t kInputBits = IXON | IXOFF | INPCK;

// A tty as a terminal program leaves it: canonical, echoing, translating,
// and with a frame and flow control of its own.
termios Cooked() {
    // Zeroed first, so VSTART and VSTOP hold 0 and the 0x11 and 0x13 found later can only come
    // from the record.
    termios t{};
    t.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // An ApplyDcb that only ORed its bits in would turn 8N1 into CS8 | PARENB | CSTOPB | CRTSCTS
    // and fail the first row.
    t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    // Not the 19200 that Record() asks for: a speed still at B9600 after ApplyDcb shows that it
    // was left alone.
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

// The base that tests change field by field, so a row differs from a valid record only in what it
// names.
DCB Record(uint8_t size, uint8_t parity, uint8_t stop) {
    DCB d;
    d.BaudRate = 19200;
    d.ByteSize = size;
    d.Parity = parity;
    d.StopBits = stop;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

// The defaults describe 8N1 with RTS held on and no flow control, so a row lists only its
// differences from that.
struct FrameRow {
    std::string name;
    uint8_t size = 8;
    uint8_t parity = NOPARITY;
    uint8_t stop = ONESTOPBIT;
    uint32_t ctsFlow = 0;
    uint32_t rts = RTS_CONTROL_ENABLE;
    uint32_t checkParity = 0;
    uint32_t outX = 0;
    uint32_t inX = 0;
    // Must name the character size in each row: left at 0 it would mean CS5, which is 0 on Linux.
    tcflag_t cflags = 0;  // expected, of kFrameBits
    tcflag_t iflags = 0;  // expected, of kInputBits
};

// CRTSCTS is one bit for both directions, so the CTS row and the RTS row expect the same flags.
// With CMSPAR set, PARODD chooses between mark and space: 8M1 has it, 8S1 does not.
const FrameRow kFrames[] = {
    {.name = "8N1", .cflags = CS8},
    {.name = "7E1", .size = 7, .parity = EVENPARITY, .cflags = CS7 | PARENB},
    {.name = "7O2",
     .size = 7,
     .parity = ODDPARITY,
     .stop = TWOSTOPBITS,
     .cflags = CS7 | PARENB | PARODD | CSTOPB},
    {.name = "8M1", .parity = MARKPARITY, .cflags = CS8 | PARENB | CMSPAR | PARODD},
    {.name = "8S1", .parity = SPACEPARITY, .cflags = CS8 | PARENB | CMSPAR},
    {.name = "6N1", .size = 6, .cflags = CS6},
    // The UART's second stop bit is one and a half long with 5 data bits.
    {.name = "5N1.5", .size = 5, .stop = ONE5STOPBITS, .cflags = CS5 | CSTOPB},
    {.name = "parity checked",
     .parity = EVENPARITY,
     .checkParity = 1,
     .cflags = CS8 | PARENB,
     .iflags = INPCK},
    {.name = "CTS flow", .ctsFlow = 1, .rts = RTS_CONTROL_HANDSHAKE, .cflags = CS8 | CRTSCTS},
    {.name = "RTS handshake alone", .rts = RTS_CONTROL_HANDSHAKE, .cflags = CS8 | CRTSCTS},
    {.name = "XON/XOFF both ways", .outX = 1, .inX = 1, .cflags = CS8, .iflags = IXON | IXOFF},
    {.name = "XOFF from us only", .inX = 1, .cflags = CS8, .iflags = IXOFF},
};

}  // namespace

TEST(TermiosMappingTest, EachRecordSetsItsBitsOnARawLineAndReadsBackAsItself) {
    for (const FrameRow& row : kFrames) {
        SCOPED_TRACE(row.name);
        DCB d = Record(row.size, row.parity, row.stop);
        d.fOutxCtsFlow = row.ctsFlow;
        d.fRtsControl = row.rts;
        d.fParity = row.checkParity;
        d.fOutX = row.outX;
        d.fInX = row.inX;
        ASSERT_TRUE(DcbExpressible(d));

        // Made anew for each row, so no bit set by the row before can satisfy this one.
        termios t = Cooked();
        // The result tells whether the speed went in, not whether the frame did; 19200 has a B
        // constant, so it is true here.
        EXPECT_TRUE(ApplyDcb(d, &t));
        EXPECT_EQ(t.c_cflag & kFrameBits, row.cflags);
        EXPECT_EQ(t.c_iflag & kInputBits, row.iflags);
        // Raw whatever was there: bytes, not lines.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXANY | BRKINT), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // Cooked() sets neither. Without CREAD nothing is received, and without CLOCAL the modem's
        // carrier line would matter.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
        // A blocking read now waits for one byte and then returns; with the 0 and 5 from Cooked()
        // it could come back empty after half a second.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));

        DCB back;
        // The rate is an argument of its own, since one without a B constant could not be told
        // from the speed bits.
        DcbFromTermios(t, 19200, &back);
        EXPECT_EQ(back.BaudRate, 19200u);
        EXPECT_EQ(back.ByteSize, row.size);
        EXPECT_EQ(back.Parity, row.parity);
        // CSTOPB alone does not settle this: it reads back as 1.5 with 5 data bits (5N1.5) and as
        // 2 with 7 (7O2).
        EXPECT_EQ(back.StopBits, row.stop);
        EXPECT_EQ(back.fParity, row.checkParity);
        EXPECT_EQ(back.fOutX, row.outX);
        EXPECT_EQ(back.fInX, row.inX);
        // With a single bit for both directions, a record asking for RTS handshake alone comes
        // back with CTS flow as well, the one way a row may differ from itself.
        const bool handshake = row.ctsFlow || row.rts == RTS_CONTROL_HANDSHAKE;
        EXPECT_EQ(back.fOutxCtsFlow, handshake ? 1u : 0u);
        EXPECT_EQ(back.fRtsControl, handshake ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE);
        EXPECT_EQ(back.fDtrControl, DTR_CONTROL_ENABLE);
        EXPECT_EQ(back.fBinary, 1u);
        EXPECT_EQ(back.XonChar, 0x11);
        EXPECT_EQ(back.XoffChar, 0x13);
    }
}

// CSTOPB is one bit whose length follows the data size, so 1.5 stop bits pass only with 5 data
// bits and 2 are refused there. DSR flow, DTR handshake and RTS toggle have no termios flag to ask
// for them.
TEST(TermiosMappingTest, RecordsNoTtyCanTakeAreRefusedAndTheirNeighboursAreNot) {
    struct Row {
        std::string name;
        DCB dcb;
        bool expressible;
    };
    // Each call changes a fresh copy, so one row's change cannot leak into the next.
    auto with = [](auto change) {
        DCB d = Record(8, NOPARITY, ONESTOPBIT);
        change(d);
        return d;
    };
    const Row rows[] = {
        {"rate 0", with([](DCB& d) { d.BaudRate = 0; }), false},
        {"4 data bits", with([](DCB& d) { d.ByteSize = 4; }), false},
        {"9 data bits", with([](DCB& d) { d.ByteSize = 9; }), false},
        {"parity beyond space", with([](DCB& d) { d.Parity = SPACEPARITY + 1; }), false},
        {"stop bits beyond two", with([](DCB& d) { d.StopBits = TWOSTOPBITS + 1; }), false},
        {"1.5 stop bits with 8 data bits", with([](DCB& d) { d.StopBits = ONE5STOPBITS; }), false},
        {"2 stop bits with 5 data bits", with([](DCB& d) {
             d.ByteSize = 5;
             d.StopBits = TWOSTOPBITS;
         }),
         false},
        {"DSR flow", with([](DCB& d) { d.fOutxDsrFlow = 1; }), false},
        {"DTR handshake", with([](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }), false},
        {"RTS toggle", with([](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }), false},
        {"1.5 stop bits with 5 data bits", with([](DCB& d) {
             d.ByteSize = 5;
             d.StopBits = ONE5STOPBITS;
         }),
         true},
        {"2 stop bits with 8 data bits", with([](DCB& d) { d.StopBits = TWOSTOPBITS; }), true},
        {"DTR off, RTS handshake", with([](DCB& d) {
             d.fDtrControl = DTR_CONTROL_DISABLE;
             d.fRtsControl = RTS_CONTROL_HANDSHAKE;
         }),
         true},
        {"a rate with no B constant", with([](DCB& d) { d.BaudRate = 250000; }), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DcbExpressible(row.dcb), row.expressible);
    }
}

TEST(TermiosMappingTest, OnlyRatesWithABConstantGoIntoTermios) {
    struct Row {
        uint32_t rate;
        bool standard;
        speed_t code;
    };
    // 19201 lies one above a standard rate, so a lookup that rounded to the nearest would fail.
    // The code in the non-standard rows is filler and is not compared.
    const Row rows[] = {
        {50, true, B50},       {1200, true, B1200},       {19200, true, B19200},
        {38400, true, B38400}, {4000000, true, B4000000}, {31250, false, B0},
        {250000, false, B0},   {19201, false, B0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        speed_t code = B0;
        EXPECT_EQ(StandardSpeed(row.rate, &code), row.standard);
        if (row.standard) {
            EXPECT_EQ(RateOf(code), row.rate);
        }

        DCB d = Record(8, NOPARITY, ONESTOPBIT);
        d.BaudRate = row.rate;
        termios t = Cooked();
        EXPECT_EQ(ApplyDcb(d, &t), row.standard);
        // Without a B constant the speed stays for termios2 to set.
        EXPECT_EQ(cfgetospeed(&t), row.standard ? row.code : static_cast<speed_t>(B9600));
    }
    EXPECT_EQ(RateOf(B0), 0u);
}

// tcsetattr reports success if it could make any of the changes, so only reading the settings back
// shows whether all were taken.
TEST(TermiosMappingTest, SettingsReadBackCountAsTakenOnlyWhenEveryRecordBitCameBack) {
    termios sent = Cooked();
    ASSERT_TRUE(ApplyDcb(Record(7, EVENPARITY, ONESTOPBIT), &sent));
    EXPECT_TRUE(TookSettings(sent, sent));

    // What a pseudo-terminal does: takes the call and keeps 8N1.
    termios pty = sent;
    pty.c_cflag = (pty.c_cflag & ~kFrameBits) | CS8;
    EXPECT_FALSE(TookSettings(sent, pty));

    // A bit that was not asked for counts against the device just as a missing one does.
    termios noFlow = sent;
    noFlow.c_iflag |= IXON;
    EXPECT_FALSE(TookSettings(sent, noFlow));

    // Bits no record sets are not compared.
    termios echoing = sent;
    echoing.c_lflag |= ECHO;
    echoing.c_oflag |= OPOST;
    EXPECT_TRUE(TookSettings(sent, echoing));
}
