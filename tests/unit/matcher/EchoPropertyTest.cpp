// The echo filter and the answer scanner together, over generated lines that
// give back what the wizard sends: random firmware images thick with the
// device's own words ("REMOVE JUMPER", "ERROR", "N)", "FILE", "*"), sent in
// pieces a second apart and echoed whole, from a piece on or up to one; the
// device's answers put in anywhere in the echo; all of it cut into reads at
// random places and packed anyhow, with the line's timing. What the scanner
// recognises must be exactly the device's answers, in order: never a word
// of the image, never one answer lost.
//
// VELKOR_ECHO_CASES sets how many lines each shard tries (default 400);
// VELKOR_MATCHER_SEED moves the seeds, for a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pages/AnswerScanner.h"
#include "pages/EchoFilter.h"

namespace {

constexpr const char* kPattern = "*|ERROR|JUMPER|N)|FILE";
const char* const kWords[] = {"*", "ERROR", "JUMPER", "N)", "FILE"};
const char* const kPlanted[] = {
    "REMOVE JUMPER",     "JUMPER", "ERROR", "N)", "FILE", "*", "**", "Send FILE now", "(Y/N)? ",
    "FLASH WRITE ERROR", "\r\n"};

int64_t EnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

struct Byte {
    char c;
    int64_t atMs;
    bool sentBack;  // an echo of the wizard's
};

struct Line {
    std::vector<std::string> pieces;
    std::vector<int64_t> sentAtMs;
    std::vector<Byte> received;
    std::vector<std::string> answers;  // the device's, in the order they come
    std::string how;
};

std::string Image(std::mt19937& random) {
    std::string image;
    const size_t size = 1 + random() % 4000;
    const unsigned density = 16 + random() % 48;
    while (image.size() < size) {
        if (random() % density == 0) {
            image += kPlanted[random() % std::size(kPlanted)];
        } else {
            image.push_back(static_cast<char>(random() % 256));
        }
    }
    image.resize(size);
    return image;
}

// The device's words as it says them, framed as a VELKOR frames them.
std::string Said(const std::string& word, std::mt19937& random) {
    switch (random() % 3) {
        case 0:
            return word;
        case 1:
            return "\r\n" + word + "\r\n";
        default:
            return "\r\nok " + word + " here.\r\n";
    }
}

Line MakeLine(std::mt19937& random) {
    Line line;
    const std::string image = Image(random);
    for (size_t at = 0; at < image.size(); at += 1024) {
        line.pieces.push_back(image.substr(at, 1024));
        line.sentAtMs.push_back(1000 + 1000 * static_cast<int64_t>(line.pieces.size() - 1));
    }
    // Which bytes come back: all of them, or the pieces from one on, or up
    // to one (a line that echoes only part of the time). Echo that starts
    // or stops inside a piece, or loses or changes bytes, is the unit
    // tests' (EchoFilterTest): a device that talks into its first bytes
    // makes a few of them impossible to tell from its own.
    size_t from = 0, until = image.size();
    const size_t pieces = line.pieces.size();
    switch (random() % 4) {
        case 0:
            from = 1024 * (random() % pieces);
            line.how = "echo from piece " + std::to_string(from / 1024 + 1);
            break;
        case 1:
            until = std::min(image.size(), 1024 * (1 + random() % pieces));
            line.how = "echo up to byte " + std::to_string(until);
            break;
        default:
            line.how = "whole echo";
    }
    std::vector<Byte> echo;
    for (size_t i = from; i < until; ++i) {
        const size_t piece = i / 1024;
        // 19200 bit/s: about half a millisecond a byte, a few ms behind.
        const int64_t at = line.sentAtMs[piece] + 3 + static_cast<int64_t>(i % 1024) / 2;
        echo.push_back(Byte{image[i], at, true});
    }
    // The device's answers, anywhere among the echo. Where an answer's first
    // byte is the very byte the echo gives next, nothing on the line tells
    // which of the two came first (the answer may lose that byte to the
    // echo), so the answer is framed otherwise there.
    const int count = 1 + static_cast<int>(random() % 3);
    std::vector<size_t> places;
    for (int n = 0; n < count; ++n) places.push_back(random() % (echo.size() + 1));
    std::sort(places.begin(), places.end());
    // Two answers a few echo bytes apart come back to back: a device says
    // its lines far faster than one byte is echoed.
    for (size_t n = 1; n < places.size(); ++n)
        if (places[n] - places[n - 1] < EchoFilter::kFarProof) places[n] = places[n - 1];
    size_t e = 0;
    for (int n = 0; n < count; ++n) {
        for (; e < places[static_cast<size_t>(n)]; ++e) line.received.push_back(echo[e]);
        const std::string word = kWords[random() % std::size(kWords)];
        std::string text = Said(word, random);
        if (e < echo.size() && echo[e].c == text[0]) text = "\r\n" + word + "\r\n";
        if (e < echo.size() && echo[e].c == text[0]) text = "[" + word + "]";
        line.answers.push_back(word);
        const int64_t at = line.received.empty() ? 500 : line.received.back().atMs;
        for (const char c : text) line.received.push_back(Byte{c, at, false});
    }
    for (; e < echo.size(); ++e) line.received.push_back(echo[e]);
    return line;
}

// The filter as the flash page runs it: each piece told before its echo can
// come, the reads fed as they arrive, the held bytes let go when their time
// comes, and everything let go at the end.
std::vector<std::string> Recognised(const Line& line, std::mt19937& random,
                                    uint64_t* echoed = nullptr) {
    EchoFilter filter;
    filter.SetBaud(19200);
    std::string device;
    size_t next = 0;
    size_t r = 0;
    while (r < line.received.size() || next < line.pieces.size()) {
        // Cut anywhere, packed anyhow: a read is a few bytes or a USB
        // adapter's packet.
        size_t n = 1 + random() % (random() % 3 ? 6 : 62);
        n = std::min(n, line.received.size() - r);
        // A read takes what has come: nothing from after a pause.
        for (size_t i = 1; i < n; ++i)
            if (line.received[r + i].atMs > line.received[r].atMs + 16) n = i;
        const int64_t readAt = n > 0 ? line.received[r + n - 1].atMs : INT64_MAX;
        if (next < line.pieces.size() && line.sentAtMs[next] <= readAt) {
            filter.Release(line.sentAtMs[next], false, &device);
            const std::string& piece = line.pieces[next];
            filter.Sent(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(),
                        line.sentAtMs[next]);
            ++next;
            continue;
        }
        std::string read;
        for (size_t i = 0; i < n; ++i) read.push_back(line.received[r + i].c);
        filter.Feed(reinterpret_cast<const uint8_t*>(read.data()), read.size(), readAt, &device);
        filter.Release(readAt, false, &device);
        r += n;
    }
    filter.Release(INT64_MAX / 2, true, &device);
    if (echoed) *echoed = filter.EchoedBytes();
    std::vector<std::string> words;
    AnswerScanner scanner(kPattern);
    for (const char c : device)
        if (const int got = scanner.Feed(static_cast<uint8_t>(c))) words.push_back(kWords[got - 1]);
    return words;
}

class EchoProperty : public ::testing::TestWithParam<int> {};

TEST_P(EchoProperty, OnlyTheDevicesOwnWordsAreRecognised) {
    const int64_t cases = EnvNumber("VELKOR_ECHO_CASES", 400);
    const auto seed0 = static_cast<uint32_t>(EnvNumber("VELKOR_MATCHER_SEED", 0));
    std::vector<std::string> failures;
    for (int64_t c = 0; c < cases && failures.size() < 5; ++c) {
        const uint32_t seed = seed0 + static_cast<uint32_t>(GetParam() * 1'000'003 + c);
        std::mt19937 random(seed);
        const Line line = MakeLine(random);
        const std::vector<std::string> got = Recognised(line, random);
        if (got != line.answers)
            failures.push_back("seed " + std::to_string(seed) + " (" + line.how + "): said " +
                               ::testing::PrintToString(line.answers) + ", recognised " +
                               ::testing::PrintToString(got));
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

INSTANTIATE_TEST_SUITE_P(Shards, EchoProperty, ::testing::Range(0, 8));

}  // namespace
