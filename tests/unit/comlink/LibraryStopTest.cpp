// The library stop: an operation a port type leaves out ends the process
// with the "Library Error" box naming its line, then exit status 1 through
// the ordinary exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "CPP_ALL/COMLINK/ComLink.h"

namespace {

// A port type that replaces nothing: every operation is the base's default.
class BarePort : public ComLink {};

// One that gives every operation but SetLineParams.
class LacksSetLineParams : public ComLink {
public:
    // Gives the test an operation that returns normally, to show that replacing one operation
    // lifts the stop for that operation while the left-out one still ends the process.
    int Idle() override { return 0; }
    void GetLineParams(int* b, char* p, int* d, int* s) override {
        *b = 9600;
        *p = 'N';
        *d = 8;
        *s = 1;
    }
};

// EXPECT_EXIT matches the child's stderr, so the box goes there. The closing line is printed after
// the text, which lets the pattern prove that the presenter finished before the process went on to
// exit.
void BoxOnStderr(const char* title, const char* text) {
    std::fprintf(stderr, "[box title=%s]\n%s\n[box closed]\n", title, text);
}

// Registered with std::atexit, so its line appears when the process leaves through std::exit and
// would be missing after abort or _exit.
void SayExitHandlersRan() { std::fputs("[exit handlers ran]\n", stderr); }

class LibraryStopTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary again for each death test instead of continuing
    // in a plain fork. It must be set before EXPECT_EXIT reads it, hence in SetUp; GoogleTest puts
    // the flag back after the test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The presenter and the exit handler are installed inside the statement, so they exist in the
// child process and leave the test runner alone. The pattern has the handler's line directly after
// the closed box, so a "[returned]" between them would break the match.
TEST_F(LibraryStopTest, AMissingSetLineParamsShowsLine265AndExitsWithStatus1) {
    EXPECT_EXIT(
        {
            SetLibraryStopPresenter(&BoxOnStderr);
            std::atexit(&SayExitHandlersRan);
            LacksSetLineParams port;
            port.Idle();  // what it has works
            port.SetLineParams(9600, 'N', 8, 1);
            std::fputs("[returned]\n", stderr);
        },
        ::testing::ExitedWithCode(1),
        "\\[box title=Library Error\\]\n"
        "Pure Virtual function called @CPP_ALL/COMLINK,265\n"
        "Unable to continue execution\n"
        "\\[box closed\\]\n"
        "\\[exit handlers ran\\]");
}

// No presenter is installed here. The anchors at both ends require the message to be the whole of
// stderr, so extra output before or after it fails the test.
TEST_F(LibraryStopTest, TheDefaultPresenterWritesTitleAndTextToStderr) {
    EXPECT_EXIT(
        {
            BarePort port;
            port.Close();
        },
        ::testing::ExitedWithCode(1),
        "^Library Error\nPure Virtual function called @CPP_ALL/COMLINK,249\n"
        "Unable to continue execution\n$");
}

// The operation text also becomes the test's name suffix, so it has to be unique in the table and
// made of letters, digits or underscores.
struct StopCase {
    const char* operation;
    int line;
    std::function<void(ComLink&)> call;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StopCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.operation; }

class LibraryStopLineTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(LibraryStopLineTest, EachDefaultNamesItsOwnLine) {
    const StopCase& c = GetParam();
    // The newline closes the number: without it, an expected 24 would also match a message ending
    // in 241.
    const std::string expected = "@CPP_ALL/COMLINK," + std::to_string(c.line) + "\n";
    EXPECT_EXIT(
        {
            BarePort port;
            c.call(port);
        },
        ::testing::ExitedWithCode(1), expected);
}

// Targets for the pointer arguments below. Being at namespace scope, they can be used by lambdas
// that capture nothing; no test looks at their values.
int i0 = 0, i1 = 0;
char ch = 0;
QueueStatus qs{};
LineStatus ls{};
uint8_t byte = 0;

// Each number is part of the message the base class prints, so this table has to change together
// with the numbers reported there. The last argument names each test after its operation, so a
// failure shows which default is wrong.
INSTANTIATE_TEST_SUITE_P(
    AllOperations, LibraryStopLineTest,
    ::testing::Values(
        StopCase{"Idle", 241, [](ComLink& p) { p.Idle(); }},
        StopCase{"RefreshModemStatus", 243, [](ComLink& p) { p.RefreshModemStatus(); }},
        StopCase{"Open", 245, [](ComLink& p) { p.Open(0); }},
        StopCase{"OpenDevice", 247, [](ComLink& p) { p.OpenDevice(); }},
        StopCase{"Close", 249, [](ComLink& p) { p.Close(); }},
        StopCase{"GetQueueStatus", 251, [](ComLink& p) { p.GetQueueStatus(&qs, 1); }},
        StopCase{"SetQueueSizes", 255, [](ComLink& p) { p.SetQueueSizes(1, 2, 3); }},
        StopCase{"SetHandshake", 257, [](ComLink& p) { p.SetHandshake(0, 0); }},
        StopCase{"GetHandshake", 259, [](ComLink& p) { p.GetHandshake(&i0, &i1); }},
        StopCase{"Break", 261, [](ComLink& p) { p.Break(-1); }},
        StopCase{"ControlLine", 263, [](ComLink& p) { p.ControlLine(3, -1); }},
        StopCase{"SetLineParams", 265, [](ComLink& p) { p.SetLineParams(9600, 'N', 8, 1); }},
        StopCase{"GetLineParams", 267, [](ComLink& p) { p.GetLineParams(&i0, &ch, &i1, &i0); }},
        StopCase{"GetLineStatus", 269, [](ComLink& p) { p.GetLineStatus(&ls); }},
        StopCase{"WriteChar", 271, [](ComLink& p) { p.WriteChar('Y'); }},
        StopCase{"WriteString", 273, [](ComLink& p) { p.WriteString("Y"); }},
        StopCase{"WriteBuffer", 275, [](ComLink& p) { p.WriteBuffer(&byte, 1); }},
        StopCase{"SendImmediate", 277, [](ComLink& p) { p.SendImmediate('Y'); }},
        StopCase{"ReadChar", 279, [](ComLink& p) { p.ReadChar(); }},
        StopCase{"ReadBuffer", 281, [](ComLink& p) { p.ReadBuffer(&byte, 1); }},
        StopCase{"Flush", 283, [](ComLink& p) { p.Flush(0, 0); }},
        StopCase{"DumpSettings", 285, [](ComLink& p) { p.DumpSettings(nullptr); }}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return p.param.operation; });

}  // namespace
