// The terminal manner of ConsoleScreen, byte for byte, on a pipe: how far up
// a redraw goes once the terminal has re-wrapped the live area, and that long
// lines are broken into rows rather than cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui/console/ConsoleScreen.h"

using ui::console::ConsoleScreen;
using ui::console::LiveBlock;

namespace {

class ScreenOnAPipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    void TearDown() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string Written() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
    int fds[2] = {-1, -1};
};

// The erase before a redraw counts rows at the width the terminal has now.
TEST_F(ScreenOnAPipe, ARedrawAfterANarrowerWidthErasesEveryRowTheOldBlockWrappedInto) {
    struct Row {
        int from, to;
        int expectedUp;  // 3 rows of 70 columns (and one of 10)
    };
    for (const Row& row : {Row{80, 40, 2 + 2 + 2 + 1}, Row{80, 30, 3 + 3 + 3 + 1}, Row{80, 120, 4},
                           Row{80, 70, 1 + 1 + 1 + 1}}) {
        ConsoleScreen screen(fds[1], true, row.from);
        const std::string wide(70, 'w');
        screen.SetLive({LiveBlock{"status", {wide, wide, wide, "short row"}, false}});
        ASSERT_TRUE(screen.Flush());
        Written();
        screen.SetColumns(row.to);
        screen.SetLive({LiveBlock{"status", {"new"}, false}});
        ASSERT_TRUE(screen.Flush());
        const std::string out = Written();
        EXPECT_EQ(out.rfind("\r\x1b[" + std::to_string(row.expectedUp) + "A\x1b[J", 0), 0u)
            << row.from << " -> " << row.to << ": " << out;
    }
}

TEST_F(ScreenOnAPipe, ALongLineIsBrokenIntoRowsUnderItsIndentNotCut) {
    ConsoleScreen screen(fds[1], true, 40);
    screen.SetLive({LiveBlock{
        "hint", {"  Open: type the file's name (Tab completes); an empty line cancels."}, true}});
    ASSERT_TRUE(screen.Flush());
    const std::string out = Written();
    EXPECT_NE(out.find("  Open: type the file's name (Tab compl\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  etes); an empty line cancels.\r\n"), std::string::npos) << out;
}

}  // namespace

namespace {

// Plain lines (a pipe, a file): what a log of a flash reads like. The clock
// is the test's: a three-minute countdown passes in no time.
class PlainLines : public ScreenOnAPipe {
protected:
    static std::vector<LiveBlock> Hint(const std::string& text) {
        LiveBlock status{"status", {"  Please turn on"}, false};
        LiveBlock hint{"hint", {"  " + text}, false};
        status.figuresMayWait = hint.figuresMayWait = true;
        return {status, hint};
    }
    static size_t Count(const std::string& s, const std::string& what) {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(PlainLines, ACountdownIsWrittenEveryThirtySecondsAndAtItsEnd) {
    ConsoleScreen screen(fds[1], false, 80);
    for (int left = 180; left >= 1; --left) {
        const int64_t now = (180 - left) * 1000;
        const std::string text =
            left >= 60 && left % 60 == 0 ? std::to_string(left / 60) + " min left."
            : left >= 60
                ? std::to_string(left / 60) + " min " + std::to_string(left % 60) + " s left."
                : std::to_string(left) + " s left.";
        screen.SetLive(Hint("Waiting: " + text));
        screen.Flush(now);
    }
    screen.SetLive({LiveBlock{"status", {"  Erasing"}, false}});  // the wait has ended
    screen.Flush(180'000);
    const std::string out = Written();
    // About one line in thirty seconds, and one where the words change (a
    // whole minute), not 180.
    EXPECT_LE(Count(out, "Waiting: "), 12u) << out;
    EXPECT_GE(Count(out, "Waiting: "), 6u) << out;
    EXPECT_NE(out.find("  Waiting: 3 min left.\n"), std::string::npos) << out;
    // The last figures before the wait ended, then what came after.
    const size_t last = out.find("  Waiting: 1 s left.\n");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_LT(last, out.find("  Erasing\n")) << out;
    EXPECT_EQ(Count(out, "  Please turn on\n"), 1u) << out;
}

TEST_F(PlainLines, AProgressBarIsALineAtEachChangeAndAStatusCountWaits) {
    ConsoleScreen screen(fds[1], false, 80);
    for (int piece = 1; piece <= 5; ++piece) {
        LiveBlock bar{"bar", {"  " + std::to_string(piece * 1024) + " of 5120 bytes"}, false};
        LiveBlock status{"status", {"  Bytes so far: " + std::to_string(piece * 1024)}, false};
        status.figuresMayWait = true;
        screen.SetLive({status, bar});
        screen.Flush(piece * 1000);
    }
    const std::string out = Written();
    for (int piece = 1; piece <= 5; ++piece)
        EXPECT_NE(out.find("  " + std::to_string(piece * 1024) + " of 5120 bytes\n"),
                  std::string::npos)
            << out;
    EXPECT_EQ(Count(out, "Bytes so far: "), 1u) << "figures alone wait: " << out;
}

// "the quic / Waiting... / k brown fox" no more: a status waits for the
// device's line to end, or a second at most.
TEST_F(PlainLines, AStatusNeverLandsInsideALineOfDeviceOutput) {
    struct Case {
        const char* name;
        int64_t secondPartAtMs;  // when the rest of the line comes; -1: never
        const char* expected;
    };
    const Case cases[] = {
        {"TheLineEndsSoon", 300, "the quick brown fox\n  Waiting\n"},
        {"TheLineStaysOpen", -1, "the quic\n  Waiting\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleScreen screen(fds[1], false, 80);
        screen.Output("the quic");
        screen.Flush(0);
        screen.SetLive({LiveBlock{"status", {"  Waiting"}, false}});
        screen.Flush(100);
        if (c.secondPartAtMs >= 0) {
            screen.Output("k brown fox\n");
            screen.Flush(c.secondPartAtMs);
        } else {
            screen.Flush(ConsoleScreen::kLineWaitMs + 100);
        }
        EXPECT_EQ(Written(), c.expected);
    }
}

}  // namespace
