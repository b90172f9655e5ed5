// The terminal manner of ConsoleScreen, byte for byte, on a pipe: how far up
// a redraw goes once the terminal has re-wrapped the live area, and that long
// lines are broken into rows rather than cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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
