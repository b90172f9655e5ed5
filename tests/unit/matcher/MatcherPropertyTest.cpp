// The response matcher against a plain reading of its rules, over generated
// device output: random printable and binary text with stars, 0 bytes and
// near misses ("ERRO", "JUMPE", "NN"), answers put in at random places, cut
// into reads at random places and packed several reads to one hand-over.
// A few waits run one after the other, each with one of the patterns the
// flash uses; each must give the first answer the stream still holds for it
// (the one whose last byte comes first, the lower number on a tie), leave
// what follows it queued, or time out leaving the beginning of an answer the
// limit cut through.
//
// VELKOR_MATCHER_CASES sets how many streams each of the test's shards
// tries (default 500); VELKOR_MATCHER_SEED moves the seeds, for a long run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/matcher/FlashPageHarness.h"

namespace {

using harness::FlashPageHarness;
using harness::TestPage;

const char* const kPatterns[] = {"N)|FILE", "FILE", "*|ERROR|JUMPER", "ERROR|JUMPER"};
const char* const kAnswers[] = {"N)", "FILE", "*", "ERROR", "JUMPER"};
const std::string kNearMisses[] = {"ERRO",
                                   "JUMPE",
                                   "N",
                                   "NN",
                                   "FIL",
                                   "JUMP",
                                   "EERRO",
                                   "JJUMP",
                                   "FFI",
                                   "\r\nERR",
                                   "E",
                                   "J",
                                   "F",
                                   std::string("ERR\0OR", 6),
                                   std::string("JU\0MPER", 7)};

int64_t EnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

std::vector<std::string> Alternatives(const std::string& pattern) {
    std::vector<std::string> out;
    size_t begin = 0;
    for (;;) {
        const size_t bar = pattern.find('|', begin);
        out.push_back(pattern.substr(begin, bar == std::string::npos ? bar : bar - begin));
        if (bar == std::string::npos) return out;
        begin = bar + 1;
    }
}

struct Expected {
    int answer;          // 1.., or -1
    std::string queued;  // what the next wait reads first
};

// The rules read plainly: try every end position in turn, every alternative
// in number order.
Expected FirstAnswer(const std::string& stream, const std::string& pattern) {
    const std::vector<std::string> alts = Alternatives(pattern);
    for (size_t end = 1; end <= stream.size(); ++end) {
        for (size_t i = 0; i < alts.size(); ++i) {
            const std::string& a = alts[i];
            if (!a.empty() && end >= a.size() && stream.compare(end - a.size(), a.size(), a) == 0)
                return {static_cast<int>(i) + 1, stream.substr(end)};
        }
    }
    // None: the longest beginning of an alternative the stream ends with.
    size_t keep = 0;
    for (const std::string& a : alts)
        for (size_t k = 1; k < a.size() && k <= stream.size(); ++k)
            if (stream.compare(stream.size() - k, k, a, 0, k) == 0) keep = std::max(keep, k);
    return {-1, stream.substr(stream.size() - keep)};
}

std::string Text(std::mt19937& random) {
    std::string s;
    const int pieces = static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) {
        switch (random() % 6) {
            case 0:
                for (int n = static_cast<int>(random() % 20); n > 0; --n)
                    s.push_back(static_cast<char>(' ' + random() % 95));
                break;
            case 1:
                for (int n = static_cast<int>(random() % 8); n > 0; --n)
                    s.push_back(static_cast<char>(random() % 256));
                break;
            case 2:
                s.push_back(random() % 2 ? '\0' : '*');
                break;
            case 3:
            case 4:
                s += kNearMisses[random() % std::size(kNearMisses)];
                break;
            default:
                s += "\r\n";
        }
    }
    return s;
}

std::string Stream(std::mt19937& random) {
    std::string s = Text(random);
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
        s += kAnswers[random() % std::size(kAnswers)];
        s += Text(random);
    }
    return s;
}

class MatcherProperty : public FlashPageHarness, public ::testing::WithParamInterface<int> {
protected:
    MatcherProperty() { watchdogSeconds = 600; }
};

TEST_P(MatcherProperty, EveryWaitGivesTheFirstAnswerItsStreamHolds) {
    const int64_t cases = EnvNumber("VELKOR_MATCHER_CASES", 500);
    const auto seed0 = static_cast<uint32_t>(EnvNumber("VELKOR_MATCHER_SEED", 0));
    std::vector<std::string> failures;
    Run([&](TestPage& p) {
        for (int64_t c = 0; c < cases && failures.size() < 5; ++c) {
            const uint32_t seed = seed0 + static_cast<uint32_t>(GetParam() * 1'000'003 + c);
            std::mt19937 random(seed);
            const std::string stream = Stream(random);
            // Cut anywhere, packed anyhow.
            std::vector<std::string> reads;
            for (size_t at = 0; at < stream.size();) {
                const size_t n = 1 + random() % (random() % 3 ? 4 : 40);
                reads.push_back(stream.substr(at, n));
                at += n;
            }
            std::vector<Step> steps;
            for (size_t r = 0; r < reads.size();) {
                const size_t n = 1 + random() % 3;
                std::vector<std::string> together(
                    reads.begin() + static_cast<long>(r),
                    reads.begin() + static_cast<long>(std::min(r + n, reads.size())));
                steps.push_back(DeliverTogether(together));
                r += n;
            }
            Script(steps);
            p.ClearQueue();
            g_abortWait = false;

            std::string rest = stream;
            std::string trail;
            for (int w = 0; w < 3; ++w) {
                const char* pattern = kPatterns[random() % std::size(kPatterns)];
                const Expected want = FirstAnswer(rest, pattern);
                const int got = p.WaitForResponse(pattern, 2);
                trail += std::string(" ") + pattern + "=" + std::to_string(got);
                if (got != want.answer) {
                    failures.push_back("seed " + std::to_string(seed) + ":" + trail + ", wanted " +
                                       std::to_string(want.answer));
                    break;
                }
                rest = want.queued;
                if (got == -1) {
                    // Everything has come: the queue is what the rules leave.
                    const std::string left = p.Queued();
                    if (left != want.queued)
                        failures.push_back("seed " + std::to_string(seed) + ":" + trail +
                                           ", left " + ::testing::PrintToString(left));
                }
            }
            // Whatever script is left belongs to this case alone.
            Script({});
        }
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

INSTANTIATE_TEST_SUITE_P(Shards, MatcherProperty, ::testing::Range(0, 10));

}  // namespace
