// The response matcher, on a clock that moves only when the interface thread
// blocks: every case shows its result, what it left in the CharQueue and how
// many whole seconds it blocked for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/matcher/FlashPageHarness.h"

namespace {

using harness::FlashPageHarness;
using harness::TestPage;

struct Act {
    enum Kind { kDeliver, kTogether, kBack, kNothing } kind;
    std::vector<std::string> blocks;
};
Act D(std::string b) { return {Act::kDeliver, {std::move(b)}}; }
Act T(std::vector<std::string> b) { return {Act::kTogether, std::move(b)}; }
Act Back() { return {Act::kBack, {}}; }
Act Idle() { return {Act::kNothing, {}}; }

struct MatchCase {
    const char* name;
    const char* pattern;
    int limit;
    std::string queuedBefore;  // in the CharQueue when the call begins
    bool abortBefore;
    std::vector<Act> during;  // one act each time the wait blocks
    int expected;
    std::string leftAfter;
    int seconds;  // whole seconds the clock moved on while the call blocked
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const std::string kNul(1, '\0');

const MatchCase kCases[] = {
    {"PromptInOneBlock", "N)|FILE", 180, "", false, {D("N)")}, 1, "", 0},
    {"FileRequest", "N)|FILE", 180, "", false, {D("..FILE\r\n")}, 2, "\r\n", 0},
    // However the line cuts an answer into reads, it is one answer.
    {"PromptCutAcrossTwoBlocks", "N)|FILE", 3, "", false, {T({"xN", ")y"})}, 1, "y", 0},
    {"RequestCutAtEveryByte",
     "N)|FILE",
     180,
     "",
     false,
     {D("F"), D("I"), D("L"), D("E")},
     2,
     "",
     0},
    {"ErrorCutAfterThePieceWait",
     "*|ERROR|JUMPER",
     1,
     "",
     false,
     {D("\r\nVERIFY ERR"), D("OR at")},
     2,
     " at",
     0},
    {"JumperCutInThree", "ERROR|JUMPER", 45, "", false, {D("JU"), D("MP"), D("ER")}, 2, "", 0},
    // A 0 byte the device really sent is a byte like any other.
    {"ADeviceZeroBreaksAMatch", "N)|FILE", 2, "", false, {D(std::string("FI\0LE", 5))}, -1, "", 3},
    // Whatever stands before an answer, a repeated first letter included.
    {"NNParenIsThePrompt", "N)|FILE", 2, "", false, {D("NN)")}, 1, "", 0},
    {"FFILEIsTheRequest", "N)|FILE", 2, "", false, {D("FFILE")}, 2, "", 0},
    {"EERRORIsAnError", "ERROR|JUMPER", 45, "", false, {D("\r\nEERROR")}, 1, "", 0},
    {"JJUMPERCutAfterItsRepeat", "ERROR|JUMPER", 45, "", false, {D("JJ"), D("UMPER")}, 2, "", 0},
    {"ANearMissThenTheAnswer", "ERROR|JUMPER", 45, "", false, {D("ERRERRORJUMPE")}, 1, "JUMPE", 0},
    {"AnOverlapThatMustBeReadAgain", "ABAC|BAB", 3, "", false, {D("ABABAC")}, 2, "AC", 0},
    {"ADeviceZeroInsideARepeat",
     "ERROR|JUMPER",
     2,
     "",
     false,
     {D(std::string("EER\0ROR", 7))},
     -1,
     "",
     3},
    {"OneCharacterCompletesTwoAndThree", "xA|BC|C", 5, "", false, {D("BC")}, 2, "", 0},
    // What came behind an answer is the next wait's to read.
    {"StarThenJumperInOneBlock", "*|ERROR|JUMPER", 1, "", false, {D("*JUMPER")}, 1, "JUMPER", 0},
    {"StarThenErrorInOneBlock",
     "*|ERROR|JUMPER",
     1,
     "",
     false,
     {D("*\r\nFLASH WRITE ERROR\r\n")},
     1,
     "\r\nFLASH WRITE ERROR\r\n",
     0},
    {"WhatFollowsAnAnswerStaysForTheNextWait",
     "N)|FILE",
     180,
     "",
     false,
     {D("N)FILE")},
     1,
     "FILE",
     0},
    {"StarAtOnce", "*|ERROR|JUMPER", 1, "", false, {D("*")}, 1, "", 0},
    // A wait whose limit has passed still reads what is queued: it came
    // before the wait gave up.
    {"LimitZeroStillReadsWhatIsQueued", "N)|FILE", 0, "N)" + kNul, false, {}, 1, kNul, 0},
    {"NegativeLimit", "N)|FILE", -5, "FILE" + kNul, false, {}, 2, kNul, 0},
    {"AbortBeforeTheCall", "N)|FILE", 180, "N)" + kNul, true, {}, -3, "", 0},
    {"AbortWhileWaitingForTheFirstCharacter",
     "N)|FILE",
     180,
     "",
     false,
     {Idle(), Back()},
     -3,
     "",
     0},
    // Back and Cancel end the wait at once, whatever the device said before.
    {"AbortAfterTheDeviceSpoke",
     "N)|FILE",
     180,
     "",
     false,
     {D("VELKOR self test\r\n"), Back()},
     -3,
     "",
     0},
    {"AbortInTheMiddleOfAnAnswer", "N)|FILE", 180, "", false, {D("FI"), Back()}, -3, "", 0},
    {"TheTenthAlternative", "a|b|c|d|e|f|g|h|i|j|k", 1, "", false, {D("j")}, 10, "", 0},
    {"NoEleventhAlternative", "a|b|c|d|e|f|g|h|i|j|k", 1, "", false, {D("k")}, -1, "", 2},
    {"EmptyAlternativeKeepsItsNumber", "N)||FILE", 5, "", false, {D("FILE")}, 3, "", 0},
    {"EmptyAlternativesNeverMatch", "|", 1, "", false, {D("x")}, -1, "", 2},
    {"EmptyPatternNeverMatches", "", 1, "", false, {D("x")}, -1, "", 2},
    {"LimitOneNoData", "*|ERROR|JUMPER", 1, "", false, {}, -1, "", 1},
    {"LimitThreeNoDataBlocksOncePerSecond", "N)|FILE", 3, "", false, {}, -1, "", 3},
    {"WaitingCharactersAreReadFirst", "ERROR|JUMPER", 45, "JUMPER" + kNul, false, {}, 2, kNul, 0},
};

class WaitForResponseTable : public FlashPageHarness,
                             public ::testing::WithParamInterface<MatchCase> {};

TEST_P(WaitForResponseTable, ResultQueueAndTime) {
    const MatchCase& c = GetParam();
    std::vector<Step> steps;
    for (const Act& a : c.during) {
        switch (a.kind) {
            case Act::kDeliver:
                steps.push_back(Deliver(a.blocks[0]));
                break;
            case Act::kTogether:
                steps.push_back(DeliverTogether(a.blocks));
                break;
            case Act::kBack:
                steps.push_back(ClickBack());
                break;
            case Act::kNothing:
                steps.push_back(Nothing());
                break;
        }
    }
    Script(steps);
    int result = 0;
    std::string left;
    int secondsBlocked = -1;
    Run([&](TestPage& p) {
        p.AppendChars(reinterpret_cast<const uint8_t*>(c.queuedBefore.data()),
                      static_cast<int32_t>(c.queuedBefore.size()));
        g_abortWait = c.abortBefore;
        const int ticksBefore = ticks;
        result = p.WaitForResponse(c.pattern, c.limit);
        secondsBlocked = ticks - ticksBefore;
        left = p.Queued();
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(left, c.leftAfter);
    EXPECT_EQ(secondsBlocked, c.seconds);
    // It blocked once per act and once per second, never more: no spinning.
    EXPECT_EQ(idleCalls, static_cast<int>(c.during.size()) + ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitForResponseTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatchCase>& p) { return p.param.name; });

using WaitForResponse = FlashPageHarness;

TEST_F(WaitForResponse, NoDataEndsWithinTheLimitAndSeenDataWithinOneSecondMore) {
    // Phase 1 ends when the elapsed whole seconds reach the limit; once a
    // character has been seen, when they exceed it. Started half-way through
    // a second, that is L - 0.5 and L + 0.5 seconds of the clock.
    int quiet = 0, seen = 0;
    int64_t quietMs = 0, seenMs = 0;
    Script({});
    Run([&](TestPage& p) {
        int64_t t0 = clock.NowMs();
        quiet = p.WaitForResponse("N)|FILE", 3);
        quietMs = clock.NowMs() - t0;
        clock.Set(kStartMs + 10'000);  // half-way through a second again
        Script({Deliver("noise")});
        t0 = clock.NowMs();
        seen = p.WaitForResponse("N)|FILE", 3);
        seenMs = clock.NowMs() - t0;
    });
    EXPECT_EQ(quiet, -1);
    EXPECT_EQ(quietMs, 2500);
    EXPECT_EQ(seen, -1);
    EXPECT_EQ(seenMs, 3500);
}

TEST_F(WaitForResponse, WhatCameBeforeAPhaseTwoWaitFoundItsLimitPassedIsRead) {
    // The block comes in just as the limit passes (a box held the thread):
    // the wait reads all of it before it gives up, and nothing is left for
    // the next one to read late.
    Script({[this] {
        PostBlock("xFILE");
        clock.Advance(5000);
    }});
    int first = 0;
    std::string between;
    Run([&](TestPage& p) {
        p.AppendChars(reinterpret_cast<const uint8_t*>("z"), 1);  // so phase 2 is under way
        first = p.WaitForResponse("N)|FILE", 2);
        between = p.Queued();
    });
    EXPECT_EQ(first, 2);
    EXPECT_EQ(between, "");
}

TEST_F(WaitForResponse, AnAnswerTheLimitCutsThroughIsReadAgainByTheNextWait) {
    // "JU" has come when the piece's wait runs out, "MPER" comes in the
    // final wait: the two parts are one answer, whichever wait saw which.
    Script({[this] { PostBlock("xJU"); }, [this] { clock.Advance(5000); },
            [this] { PostBlock("MPER"); }});
    int first = 0, second = 0;
    std::string between;
    Run([&](TestPage& p) {
        p.AppendChars(reinterpret_cast<const uint8_t*>("z"), 1);  // so phase 2 is under way
        first = p.WaitForResponse("*|ERROR|JUMPER", 1);
        between = p.Queued();
        second = p.WaitForResponse("ERROR|JUMPER", 45);
    });
    EXPECT_EQ(first, -1);
    EXPECT_EQ(between, "JU");
    EXPECT_EQ(second, 2);
}

TEST_F(WaitForResponse, APhaseOneWaitThatFindsItsLimitPassedStillReadsWhatCame) {
    Script({[this] {
        PostBlock("N)");
        clock.Advance(5000);
    }});
    int r = 0;
    std::string left = "?";
    Run([&](TestPage& p) {
        r = p.WaitForResponse("N)|FILE", 2);
        left = p.Queued();
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(left, "");
}

TEST_F(WaitForResponse, ABlockHandledBeforeTheFirstWaitIsExaminedByIt) {
    const std::string block = std::string("FILE") + kNul;
    page.onInit = [&](TestPage& p) {
        // The dispatcher's send, answered before the posted WM_START_FLASH.
        ui::SendMessage(p.GetSafeHwnd(), WM_SERIAL_DATA, reinterpret_cast<ui::WPARAM>(block.data()),
                        static_cast<ui::LPARAM>(block.size()));
    };
    Script({});
    int r = 0;
    Run([&](TestPage& p) { r = p.WaitForResponse("N)|FILE", 180); });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(ticks, 0);
}

TEST_F(WaitForResponse, TheLimitCountsWholeSecondsOfTheProcessClock) {
    // The limit is on the process clock, not on how often the loop ran.
    Script({Jump(180'000)});
    int r = 0;
    Run([&](TestPage& p) { r = p.WaitForResponse("N)|FILE", 180); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ticks, 0);
}

TEST_F(WaitForResponse, AStarNeverHidesWhatCameWithIt) {
    // The piece's wait takes the star; the look behind it and the final wait
    // find the answer that shared its read, however the read was packed.
    struct Packed {
        std::vector<std::string> blocks;  // handed over together
        int lookAhead;
        int finalAnswer;
    };
    const Packed cases[] = {
        {{"*\r\nFLASH WRITE ERROR\r\n"}, 1, 1},
        {{"*", "\r\nRemove JUMPER J12\r\n"}, 2, 2},
        {{"**\r\nJUMPER"}, 2, 2},
        {{"*JUMP", "ER"}, 2, 2},
        {{"*\r\nERR"}, 0, -1},  // the rest of it never comes
    };
    for (const Packed& c : cases) {
        Script({DeliverTogether(c.blocks)});
        int star = 0, look = -9, last = 0;
        m_keepOpen = false;
        Run([&](TestPage& p) {
            star = p.WaitForResponse("*|ERROR|JUMPER", 1);
            look = p.LookAhead("ERROR|JUMPER");
            last = p.WaitForResponse("ERROR|JUMPER", 2);
        });
        EXPECT_EQ(star, 1) << c.blocks[0];
        EXPECT_EQ(look, c.lookAhead) << c.blocks[0];
        EXPECT_EQ(last, c.finalAnswer) << c.blocks[0];
    }
}

}  // namespace
