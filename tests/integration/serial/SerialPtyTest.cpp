// The driver over the real POSIX device and a pseudo-terminal pair: opening
// by name, the line it sets, bytes in order both ways, overlapped writes
// with a slow reader, waits that wake, and reopening.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/Termios2.h"
#include "tests/support/pty/PtyPair.h"
#include "tests/support/wait/WaitUntil.h"

using namespace platform::comm;
using namespace std::chrono_literals;

namespace {

// The pair publishes itself as com5, while the driver's constructor takes the zero-based index 4
// from PortIndex().
constexpr int kCom = 5;

// Waits (with a deadline, never a fixed sleep as the assertion) until pred holds.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    return vftest::WaitUntil(pred, limit);
}

class SerialPtyTest : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so a port made in the body is closed
    // while its terminal and the directory variable still exist.
    PtyPair pty{kCom};
};

TEST_F(SerialPtyTest, ThePortNameResolvesThroughThePortDirectory) {
    // An unresolved name becomes an empty string here, which fails the comparison instead of
    // throwing. The expected value is the link's target, not the com5 link itself.
    EXPECT_EQ(ResolvePort(kCom).value_or(""), pty.SlavePath());
    const auto list = ListPorts();
    const auto it =
        std::find_if(list.begin(), list.end(), [](const PortInfo& p) { return p.number == kCom; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->path, pty.SlavePath());
    EXPECT_NE(it->description.find("pseudo-terminal"), std::string::npos) << it->description;
}

TEST_F(SerialPtyTest, OpenedByNameTheLineIs19200_8N1RawAndBytesArriveInOrder) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port.PeekError(), 0);
    // The open count is indexed like the port, from zero, so COM 5 is entry 4.
    EXPECT_EQ(g_openCount[pty.PortIndex()], 1);

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));

    // Bytes a cooked line would eat or change: CR, LF, ^C, ^D, ^S, NUL, 0xFF.
    const std::string bytes(
        "Y\r\n\x03\x04\x13\x00\xff"
        "FILE\x7f",
        13);
    // The string holds 8 + 4 + 1 = 13 bytes with a NUL among them, so lengths come from size() and
    // never from a terminator. Its literal is split because the hex escape would otherwise take in
    // the F of FILE.
    EXPECT_EQ(port.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(pty.ReadExactly(bytes.size()), bytes);

    pty.Send(bytes);
    // Arrival is asynchronous and ReadBuffer does not wait for more, so the whole count must be
    // queued before the single read below can be expected to return all 13 bytes.
    ASSERT_TRUE(Eventually([&] {
        QueueStatus q{};
        return port.GetQueueStatus(&q, 1)->rxCount == static_cast<int>(bytes.size());
    }));
    char in[32] = {};
    EXPECT_EQ(port.ReadBuffer(in, sizeof in), bytes.size());
    EXPECT_EQ(std::string(in, bytes.size()), bytes);
    EXPECT_EQ(port.PeekError(), 0);
}

TEST_F(SerialPtyTest, TheChannelSetsItsBaseAndTheGuardsPutThe19200Back) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    {
        // The inner scope destroys the channel while the port stays open. The first reading of the
        // line sees the 9600 set by the channel, the second what its destruction put back.
        SerialChannel channel(&port);
        // Starts with all bits set, so the zero checked below must have been written by
        // CheckStatus.
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(channel.CheckStatus(&flags), 0);
        EXPECT_EQ(flags, 0);
        termios t{};
        ::tcgetattr(pty.Master(), &t);
        EXPECT_EQ(cfgetospeed(&t), B9600);
    }
    termios t{};
    ::tcgetattr(pty.Master(), &t);
    EXPECT_EQ(cfgetospeed(&t), B19200);
}

TEST_F(SerialPtyTest, ReadsReturnAtOnceWithWhatHasArrived) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    SerialChannel channel(&port);
    char buffer[16];
    EXPECT_EQ(port.ReadBuffer(buffer, sizeof buffer), 0u);
    // An empty queue is CL_NO_DATA for a single character but a plain count of 0 for a block, and
    // neither leaves an error pending.
    EXPECT_EQ(port.ReadChar(), CL_NO_DATA);
    EXPECT_EQ(channel.BytesWaiting(), 0);
    EXPECT_EQ(port.PeekError(), 0);

    pty.Send("OK\r\n");
    ASSERT_TRUE(Eventually([&] { return channel.BytesWaiting() == 4; }));
    // Filled with '#' to show that the channel's ReadBuffer writes a NUL after the 4 bytes
    // requested. Its callers must therefore offer one byte more than the count they pass.
    char block[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(channel.ReadBuffer(block, 4, 300), 4);
    EXPECT_EQ(std::string(block, 5), std::string("OK\r\n\0", 5));
}

TEST_F(SerialPtyTest, SixtyFourKiBIn1KiBWritesArriveCompleteAndInOrderWhileThePeerReadsSlowly) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    SerialChannel channel(&port);
    ASSERT_EQ(port.TakeError(), 0);

    constexpr size_t kTotal = 64 * 1024;
    std::string data(kTotal, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 and index
    // 256 gives 1. Without it, a lost or swapped 256-byte block would leave the data looking
    // right.
    for (size_t i = 0; i < kTotal; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);

    std::string received;
    std::thread peer([&] {
        // A slow device: small reads with pauses, so the queue fills up.
        while (received.size() < kTotal) {
            // The request shrinks near the end so that it never waits for bytes beyond the total.
            const std::string got =
                pty.ReadExactly(std::min<size_t>(256, kTotal - received.size()), 2000);
            // ReadExactly comes back empty after two silent seconds. Leaving the loop then lets
            // the join return, and the size check reports what is missing.
            if (got.empty()) break;
            received += got;
            std::this_thread::sleep_for(100us);
        }
    });

    size_t sent = 0;
    int shortWrites = 0;
    int maxQueued = 0;
    std::vector<char> piece(1024);
    while (sent < kTotal) {
        const size_t n = std::min<size_t>(1024, kTotal - sent);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(sent),
                  data.begin() + static_cast<std::ptrdiff_t>(sent + n), piece.begin());
        // May accept only part of the piece. If 300 of 1024 bytes go in, sent grows by 300 and the
        // next piece is cut from the first byte that was not accepted.
        const int accepted = channel.WriteBuffer(piece.data(), static_cast<uint32_t>(n));
        // The caller's buffer is free the moment the call returns.
        std::fill(piece.begin(), piece.end(), '\xAA');
        ASSERT_GE(accepted, 0);
        sent += static_cast<size_t>(accepted);
        QueueStatus q{};
        port.GetQueueStatus(&q, 1);
        maxQueued = std::max(maxQueued, q.txCount);
        // A short write means the 16384-byte queue ran out of room. The wait below ends once fewer
        // than 15360 bytes are queued, which leaves space for a whole 1024-byte piece.
        if (static_cast<size_t>(accepted) < n) {
            ++shortWrites;
            EXPECT_EQ(port.TakeError(), CL_WRITE_INCOMPLETE);
            // The queue drains in the background; watch its count fall.
            ASSERT_TRUE(
                Eventually([&] { return port.GetQueueStatus(&q, 1)->txCount < 16384 - 1024; }));
        }
    }
    // The peer fills received without a lock, so the string may be looked at only after this join.
    peer.join();
    ASSERT_EQ(received.size(), kTotal);
    EXPECT_TRUE(received == data) << "bytes lost or reordered";
    EXPECT_LE(maxQueued, 16384) << "never more than the transmit queue";
    EXPECT_TRUE(Eventually([&] {
        QueueStatus q{};
        return port.GetQueueStatus(&q, 1)->txCount == 0;
    }));
    // How often the queue fills depends on timing, so the number is recorded with the test result
    // and not asserted.
    RecordProperty("shortWrites", shortWrites);
}

TEST_F(SerialPtyTest, WaitEventWakesOnArrival) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    // The mask has to be in place before the wait starts, since it selects what the wait reports.
    ASSERT_EQ(port.SetEventMask(EV_RXCHAR), 0);
    auto waited = std::async(std::launch::async, [&] {
        uint32_t events = 0;
        const int r = port.WaitEvent(&events);
        return std::make_pair(r, events);
    });
    // Shows that the wait does not return of its own accord. Without this check, a WaitEvent that
    // came back at once could be mistaken for one woken by the bytes.
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout) << "it blocks while quiet";
    pty.Send("N)");
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    const auto [r, events] = waited.get();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(events, EV_RXCHAR);
}

TEST_F(SerialPtyTest, WaitEventWakesWithoutRxCharWhenAnotherThreadChangesTheMask) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port.SetEventMask(EV_RXCHAR), 0);
    std::promise<std::pair<int, uint32_t>> result;
    auto done = result.get_future();
    std::thread reader([&] {
        // Starts with EV_RXCHAR among the set bits, so finding it clear at the end proves that
        // WaitEvent wrote the value.
        uint32_t events = 0xFFFF;
        const int r = port.WaitEvent(&events);
        result.set_value({r, events});
    });
    // A change made before the wait began does not end it, so repeat the
    // change until the reader is seen to come back.
    bool woke = false;
    // 500 rounds of 10 ms limit the attempt to about 5 seconds, and the loop stops as soon as the
    // reader has delivered its result.
    for (int i = 0; i < 500 && !woke; ++i) {
        port.SetEventMask(EV_RXCHAR);
        woke = done.wait_for(10ms) == std::future_status::ready;
    }
    reader.join();
    ASSERT_TRUE(woke);
    const auto [r, events] = done.get();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(events & EV_RXCHAR, 0u);
}

TEST_F(SerialPtyTest, AReaderAndAWriterWorkTheSamePortAtOnce) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    SerialChannel channel(&port);
    ASSERT_EQ(port.TakeError(), 0);
    port.SetEventMask(EV_RXCHAR);

    // The receive pipeline's reader, as the system runs it.
    std::atomic<bool> stop{false};
    // Guards got, which the reader appends to while the test thread polls its size.
    std::mutex gotMutex;
    std::string got;
    std::thread reader([&] {
        uint32_t events = 0;
        while (!stop.load()) {
            port.WaitEvent(&events);
            // A wake without EV_RXCHAR comes from a mask change. Going back to the loop condition
            // is what lets the reader notice stop.
            if (!(events & EV_RXCHAR)) continue;
            const int n = channel.BytesWaiting();
            if (n > 0) {
                // The extra byte is room for the NUL that the channel's ReadBuffer adds.
                std::vector<char> buffer(static_cast<size_t>(n) + 1);
                const int r = channel.ReadBuffer(buffer.data(), static_cast<uint32_t>(n), 300);
                std::lock_guard lock(gotMutex);
                if (r > 0) got.append(buffer.data(), static_cast<size_t>(r));
            }
            port.SetEventMask(EV_RXCHAR);
        }
    });
    std::string expectIn;
    std::string expectOut;
    for (int i = 0; i < 200; ++i) {
        const std::string in = "*" + std::to_string(i) + "\r\n";
        // The letter moves on with each block, so blocks out of order show up. All 200 blocks,
        // 19400 bytes, are written before the master is read. The transmit queue holds 16384 of
        // them, so the kernel must have taken at least 3016 for the last write to be accepted
        // whole. Larger blocks or more rounds could break that.
        const std::string out(97, static_cast<char>('a' + i % 26));
        pty.Send(in);
        expectIn += in;
        ASSERT_EQ(channel.WriteBuffer(out.data(), static_cast<uint32_t>(out.size())), 97);
        expectOut += out;
    }
    EXPECT_EQ(pty.ReadExactly(expectOut.size()), expectOut);
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard lock(gotMutex);
        return got.size() >= expectIn.size();
    }));
    // Stop it the documented way: the flag, then a mask change to wake it.
    stop.store(true);
    port.SetEventMask(EV_RXCHAR);
    reader.join();
    // Reading got without the mutex is fine here, because the reader has been joined.
    EXPECT_EQ(got, expectIn);
}

TEST_F(SerialPtyTest, CloseThenANewObjectForTheSameIndexOpensAgain) {
    auto first = std::make_unique<Win32ComLink>(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(first->PeekError(), 0);
    EXPECT_EQ(first->Close(), 0);
    {
        // Close gives up the device, but the index stays taken until the first object is
        // destroyed. The refused object is itself destroyed at the brace, and that must not spoil
        // the later open.
        Win32ComLink refused(pty.PortIndex(), 4096, 16384, 0);
        EXPECT_EQ(refused.PeekError(), CL_ALREADY_OPEN) << "closed but not yet destroyed";
    }
    first.reset();
    Win32ComLink again(pty.PortIndex(), 4096, 16384, 0);
    EXPECT_EQ(again.PeekError(), 0);
    again.WriteBuffer("Y", 1);
    EXPECT_EQ(pty.ReadExactly(1), "Y");
}

TEST_F(SerialPtyTest, BytesWrittenBeforeTheOpenDoNotGreetThePort) {
    pty.Send("stale");
    // Gives the old bytes time to reach the slave side, so that it is the open that has to discard
    // them.
    std::this_thread::sleep_for(10ms);
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port.PeekError(), 0);
    pty.Send("fresh");
    std::string got;
    // Any five bytes end the wait. Had the old ones survived, got would begin with "stale" and the
    // comparison below would fail.
    ASSERT_TRUE(Eventually([&] {
        char b[16];
        const uint32_t n = port.ReadBuffer(b, sizeof b);
        got.append(b, n);
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, "fresh");
}

TEST_F(SerialPtyTest, AnUncommonRateGoesThroughTermios2AndIsReadBack) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    // 250000 has no B constant in termios, so the check goes through GetActualSpeed. 38400 has
    // one, and cfgetospeed is enough for it.
    EXPECT_EQ(port.SetLineParams(250000, 'N', 8, 1), 0);
    uint32_t rate = 0;
    ASSERT_TRUE(GetActualSpeed(pty.Master(), &rate));
    EXPECT_EQ(rate, 250000u);
    EXPECT_EQ(port.SetLineParams(38400, 'N', 8, 1), 0);
    termios t{};
    ::tcgetattr(pty.Master(), &t);
    EXPECT_EQ(cfgetospeed(&t), B38400);
}

TEST_F(SerialPtyTest, WhatAPtyCannotTakeIsRefusedAndTheLineKeepsItsSettings) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port.SetLineParams(9600, 'N', 8, 1), 0);
    // A pseudo-terminal turns every size and parity into 8N1: read back, refused.
    EXPECT_EQ(port.SetLineParams(4800, 'E', 7, 1), CL_FAILED);
    EXPECT_EQ(port.TakeError(), CL_FAILED);
    termios t{};
    ::tcgetattr(pty.Master(), &t);
    EXPECT_EQ(cfgetospeed(&t), B9600) << "the earlier settings are back";
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The record keeps the refused values, so the next record sent is refused too...
    EXPECT_EQ(port.SetHandshake(LC_NONE, LC_NONE), CL_FAILED);
    // ...until the parameters are good again.
    EXPECT_EQ(port.SetLineParams(9600, 'N', 8, 1), 0);
    // DTR handshake is no termios setting at all.
    EXPECT_EQ(port.SetHandshake(LC_DTR, LC_NONE), CL_FAILED);
    // Succeeds straight after the refused DTR handshake, since this call replaces the value that
    // was refused.
    EXPECT_EQ(port.SetHandshake(LC_NONE, LC_NONE), 0);
}

TEST_F(SerialPtyTest, LinesABreakAndTheSnapshotDoNotFailOnAPty) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    // With -1 the call asks for the state of a line. With 0 or 1 it sets the line and returns the
    // new state, as the DTR checks below expect.
    EXPECT_EQ(port.ControlLine(LC_CTS, -1), 0) << "no modem lines: off";
    EXPECT_EQ(port.ControlLine(LC_DCD, -1), 0);
    EXPECT_EQ(port.ControlLine(LC_DTR, 0), 0);
    EXPECT_EQ(port.ControlLine(LC_DTR, 1), 1);
    EXPECT_EQ(port.Break(1), 1);
    EXPECT_EQ(port.Break(0), 0);
    LineStatus s{};
    EXPECT_EQ(port.GetLineStatus(&s), 0);
    EXPECT_EQ(s.Word(), 0x5u);
    EXPECT_EQ(port.SendImmediate(0x11), 0);
    EXPECT_EQ(pty.ReadExactly(1), "\x11");
    EXPECT_EQ(port.PeekError(), 0);
}

}  // namespace
