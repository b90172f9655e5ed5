// Each fault mode of the simulated VELKOR, one row each, as the wizard's end
// of the line sees it.
#include <algorithm>
#include <functional>
#include <string>

#include "SimFixture.h"

namespace {

using namespace std::chrono_literals;
using velkor::sim::Device;

// The test body calls set on fresh Options, connects, then calls check, so set runs before there
// is a device and check finds it already connected. A new fault mode needs only a row in kCases.
// Its name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct FaultCase {
    const char* name;
    std::function<void(Device::Options&)> set;
    std::function<void(SimFixture&)> check;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it a
// failing row would show up as raw bytes.
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

// Opens the fixture's protected parts to the table's rows.
class DeviceFault : public SimFixture, public ::testing::WithParamInterface<FaultCase> {
public:
    Device& device() { return *m_device; }
    TestLine& line() { return m_line; }
    using SimFixture::CountSent;
    using SimFixture::ReachFileRequest;
    using SimFixture::SendPiece;
};

// The cast is unchecked. It holds because the one caller of check passes its own DeviceFault as
// the SimFixture.
DeviceFault& Self(SimFixture& f) { return static_cast<DeviceFault&>(f); }

// Filters the event log down to the writes under one label, in log order. An answer cut in two
// gives two entries, whose texts and times a row can then compare.
std::vector<Device::Event> Sends(Device& device, const std::string& label) {
    std::vector<Device::Event> sends;
    for (const auto& e : device.Events()) {
        if (e.kind == Device::EventKind::kSent && e.label == label) {
            sends.push_back(e);
        }
    }
    return sends;
}

// Rebuilds the text the device is expected to flood with. A line is 59 bytes with its CR LF, so
// 4000 bytes are 67 whole lines and the first 47 bytes of the next one. The running number shows
// up a lost, repeated or swapped stretch, which identical lines would hide.
std::string Flood(size_t count) {
    std::string text;
    for (int line = 0; text.size() < count; ++line) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer,
                      "flood %07d the quick brown fox jumps over the lazy dog\r\n", line);
        text += buffer;
    }
    text.resize(count);
    return text;
}

const FaultCase kCases[] = {
    {"NoPrompt", [](Device::Options& o) { o.noPrompt = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         ASSERT_TRUE(t.device().PowerOn());
         // Nobody has sent a Y here: the request for the file must come by itself.
         ASSERT_TRUE(t.line().ReadUntil("FILE", SimFixture::kLong));
         EXPECT_EQ(t.line().Received().find("N)"), std::string::npos);
         t.SendPiece(std::string(1024, 'x'));
         EXPECT_TRUE(t.line().ReadUntil("*", SimFixture::kLong));
         EXPECT_EQ(t.device().YCount(), 0);
     }},
    {"Silent", [](Device::Options& o) { o.silent = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         ASSERT_TRUE(t.device().PowerOn());
         // A silent device gives the line nothing to wait for, so its phase is the only sign of
         // how far it has got. The Y is held back until the question would be on the line.
         ASSERT_TRUE(t.device().WaitFor(
             [&] { return t.device().GetPhase() == Device::Phase::kPrompt; }, SimFixture::kLong));
         ASSERT_TRUE(t.line().Write("Y"));
         ASSERT_TRUE(
             t.device().WaitFor([&] { return t.device().GetPhase() == Device::Phase::kReceiving; },
                                SimFixture::kLong));
         t.SendPiece(std::string(1024, 'x'));
         // Gives a stray answer time to turn up before both ends are checked: what the host read
         // and what the device wrote.
         t.line().ReadFor(30ms);
         EXPECT_EQ(t.line().Received(), "");
         EXPECT_EQ(t.device().Sent(), "");
         // The silence covers only what the device says; it still takes in the piece.
         EXPECT_EQ(t.device().PiecesReceived(), 1);
     }},
    {"ErrorAfterPiece2", [](Device::Options& o) { o.errorAfterPiece = 2; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         t.SendPiece(std::string(1024, 'x'));
         // The first piece must be answered as usual; the fault begins with the second.
         ASSERT_TRUE(t.line().ReadUntil("*", SimFixture::kLong));
         t.SendPiece(std::string(1024, 'x'));
         ASSERT_TRUE(t.line().ReadUntil("ERROR", SimFixture::kLong));
         EXPECT_TRUE(t.line().InOneBurst("ERROR"));
         t.SendPiece(std::string(1024, 'x'));  // heard, recorded, not answered
         t.line().ReadFor(30ms);
         const std::string& said = t.line().Received();
         // The one star belongs to piece 1. Piece 2 got the error in its place, and piece 3 got
         // nothing.
         EXPECT_EQ(std::count(said.begin(), said.end(), '*'), 1);
         EXPECT_EQ(said.find("JUMPER"), std::string::npos);
         EXPECT_EQ(said.substr(said.find("ERROR")).find('*'), std::string::npos);
         // Three pieces of 1024 bytes: the image also keeps the piece that brought the error and
         // the one sent after it.
         EXPECT_EQ(t.device().Image().size(), 3072u);
     }},
    {"JumperAfterPiece1", [](Device::Options& o) { o.jumperAfterPiece = 1; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         t.SendPiece(std::string(1024, 'x'));
         // The piece is all x and holds no end record, so this answer can only come from the
         // option.
         ASSERT_TRUE(t.line().ReadUntil("JUMPER", SimFixture::kLong));
         EXPECT_TRUE(t.line().InOneBurst("JUMPER"));
         // The early answer takes the place of the star for piece 1; it does not follow it.
         EXPECT_EQ(t.line().Received().find('*'), std::string::npos);
         EXPECT_EQ(t.device().GetPhase(), Device::Phase::kDone);
     }},
    {"SplitAnswers", [](Device::Options& o) { o.splitAnswers = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();  // the words still arrive, in two writes
         // The Intel HEX end record has 11 characters, so 1034 bytes go out. Its colon is byte
         // 1024, the last of the full piece, and the other ten come after, so the device has to
         // recognise a record that straddles the boundary. One full piece also means one star.
         t.SendPiece(std::string(1023, 'x') + ":00000001FF");
         ASSERT_TRUE(t.line().ReadUntil("JUMPER", SimFixture::kLong));
         for (const char* label : {"banner", "FILE", "JUMPER"}) {
             const auto sends = Sends(t.device(), label);
             ASSERT_EQ(sends.size(), 2u) << label;
             // The banner is logged under a label that is not in its text, so its question's "N)"
             // stands in; the other two labels are themselves the words to find.
             const std::string word = std::string(label) == "banner" ? "N)" : label;
             // Neither half may hold the word while the two joined do, which proves that the cut
             // falls inside the word and not just somewhere in the message.
             EXPECT_EQ(sends[0].text.find(word), std::string::npos) << label;
             EXPECT_EQ(sends[1].text.find(word), std::string::npos) << label;
             EXPECT_NE((sends[0].text + sends[1].text).find(word), std::string::npos) << label;
             EXPECT_GE(sends[1].at - sends[0].at, 30ms) << label;
         }
         EXPECT_EQ(t.CountSent("*"), 1);  // a star has nothing to split
     }},
    {"CutAnswerInsideItsWord",
     [](Device::Options& o) {
         o.cutAnswer = "JUMPER";
         // Counts the letters of the word that go out before the cut: 5 of JUMPER leaves "JUMPE"
         // in the first write and "R" at the start of the second.
         o.cutAnswerAt = 5;
     },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         t.SendPiece(std::string(1023, 'x') + ":00000001FF");
         // Reads on to the end of the sentence, well past the word, so that the second write is in
         // before the two are examined.
         ASSERT_TRUE(t.line().ReadUntil("switch the VELKOR off.\r\n", SimFixture::kLong));
         const auto sends = Sends(t.device(), "JUMPER");
         ASSERT_EQ(sends.size(), 2u);
         EXPECT_EQ(sends[0].text.substr(sends[0].text.size() - 5), "JUMPE");
         EXPECT_EQ(sends[1].text.substr(0, 1), "R");
         EXPECT_GE(sends[1].at - sends[0].at, 30ms);
         EXPECT_FALSE(t.line().InOneBurst("JUMPER"));
         // Only the answer named is cut.
         EXPECT_TRUE(t.line().InOneBurst("FILE"));
     }},
    {"ErrorAtTheEnd", [](Device::Options& o) { o.errorAtEnd = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         t.SendPiece(std::string(1023, 'x') + ":00000001FF");
         // Waits for the end of the error's text, so the order of star and error is judged on a
         // complete message.
         ASSERT_TRUE(t.line().ReadUntil("failed\r\n", SimFixture::kLong));
         const std::string& said = t.line().Received();
         // The star for the piece, then the error where "JUMPER" would be.
         EXPECT_LT(said.find('*'), said.find("ERROR"));
         t.line().ReadFor(30ms);
         EXPECT_EQ(t.line().Received().find("JUMPER"), std::string::npos);
         // A load that fails at the end finishes in the same phase as one that succeeds.
         EXPECT_EQ(t.device().GetPhase(), Device::Phase::kDone);
     }},
    {"Noise", [](Device::Options& o) { o.noise = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         const std::string& said = t.line().Received();
         // Searched for as a char: as a string literal the NUL would be an empty string, which is
         // found at once in any text.
         EXPECT_NE(said.find('\0'), std::string::npos);
         EXPECT_NE(said.find("\x1b["), std::string::npos);
         EXPECT_NE(said.find('\xff'), std::string::npos);
         // The noise goes around the messages and must not break up the words the host looks for.
         EXPECT_TRUE(t.line().InOneBurst("N)"));
         EXPECT_TRUE(t.line().InOneBurst("FILE"));
         EXPECT_EQ(said.find('*'), std::string::npos);  // noise never looks like a star
         // Before and after each of banner, erase and request.
         EXPECT_TRUE(
             t.device().WaitFor([&] { return t.CountSent("noise") == 6; }, SimFixture::kLong));
     }},
    {"Echo", [](Device::Options& o) { o.echo = true; },
     [](SimFixture& f) {
         auto& t = Self(f);
         ASSERT_TRUE(t.device().PowerOn());
         ASSERT_TRUE(t.line().ReadUntil("N)", SimFixture::kLong));
         // The search for the echo starts behind the banner, so only bytes that came after it can
         // match.
         const size_t mark = t.line().Received().size();
         // The length is given because the text holds a NUL, where a plain C string would end: 7
         // bytes of "hello" with CR LF, the NUL and 0xfe make 9.
         ASSERT_TRUE(t.line().Write(std::string("hello\r\n\0\xfe", 9)));
         EXPECT_TRUE(
             t.line().ReadUntil(std::string("hello\r\n\0\xfe", 9), SimFixture::kLong, mark));
     }},
    // The echo goes back while the device is still talking, not after it:
    // a real echoing line interleaves the two.
    {"EchoBetweenWhatTheDeviceSays",
     [](Device::Options& o) {
         o.echo = true;
         o.paced = true;
         o.floodBytes = 4000;
         o.line.kind = velkor::sim::LineModel::Kind::kUart;
     },
     [](SimFixture& f) {
         auto& t = Self(f);
         ASSERT_TRUE(t.device().PowerOn());
         // The flood takes two seconds on the wire; a sanitizer build on a
         // busy machine may need several times that.
         constexpr std::chrono::seconds kFloodDeadline{30};
         ASSERT_TRUE(t.line().ReadUntil("flood 0000002", kFloodDeadline));
         ASSERT_TRUE(t.line().Write("hello"));
         ASSERT_TRUE(t.line().ReadUntil("N)", kFloodDeadline));
         // A copy, because the echo is cut out of it below.
         std::string said = t.line().Received();
         const size_t echo = said.find("hello");
         ASSERT_NE(echo, std::string::npos);
         EXPECT_LT(echo, 4000u) << "the echo waited for the flood to end";
         // Between two of the device's runs, never inside one's bytes out
         // of order: without the echo the device's text is whole.
         said.erase(echo, 5);
         EXPECT_TRUE(said.compare(0, 4000, Flood(4000)) == 0);
     }},
    {"Flood", [](Device::Options& o) { o.floodBytes = 300'000; },
     [](SimFixture& f) {
         auto& t = Self(f);
         ASSERT_TRUE(t.device().PowerOn());
         ASSERT_TRUE(t.line().ReadUntil("N)", SimFixture::kLong));
         const std::string& said = t.line().Received();
         // Checked first, so that the comparison and the search below have text to work on.
         ASSERT_GT(said.size(), 300'000u);
         // All of it, in order, and the banner after it.
         EXPECT_TRUE(said.compare(0, 300'000, Flood(300'000)) == 0);
         EXPECT_NE(said.find("VELKOR", 300'000), std::string::npos);
     }},
    {"HangUpAfterPiece1", [](Device::Options& o) { o.hangUpAfterPiece = 1; },
     [](SimFixture& f) {
         auto& t = Self(f);
         t.ReachFileRequest();
         t.SendPiece(std::string(1024, 'x'));
         EXPECT_TRUE(t.line().WaitHangUp(SimFixture::kLong));
         EXPECT_TRUE(t.device().HungUp());
         EXPECT_EQ(t.device().GetPhase(), Device::Phase::kGone);
         // The device hangs up instead of sending the star for piece 1.
         EXPECT_FALSE(t.line().InOneBurst("*"));
         EXPECT_FALSE(t.line().Write(std::string(1024, 'x')));
     }},
    {"PacedAtTheRealRate",
     [](Device::Options& o) {
         o.paced = true;
         o.baud = 38400;
     },
     [](SimFixture& f) {
         auto& t = Self(f);
         // The host's end has to run at the speed the device was given.
         ASSERT_TRUE(t.line().SetSpeed(38400));
         t.ReachFileRequest();
         // With the mark behind the request, the star that ends the wait can only be the answer to
         // this piece.
         const size_t mark = t.line().Received().size();
         const auto start = std::chrono::steady_clock::now();
         ASSERT_TRUE(t.line().Write(std::string(1024, 'x')));
         ASSERT_TRUE(t.line().ReadUntil("*", SimFixture::kLong, mark));
         // 1024 bytes of 10 bits at 38400 bit/s take 267 ms on a real line;
         // the device cannot have taken them faster.
         EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
     }},
};

// The row's set comes after Fast(), so it overrides the fixture's settings, and before Connect,
// which takes the options. A failed ASSERT inside check leaves only that lambda, so nothing that
// relies on its success may follow it here.
TEST_P(DeviceFault, BehavesAsDescribed) {
    Device::Options options = Fast();
    GetParam().set(options);
    Connect(options);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceFault, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
