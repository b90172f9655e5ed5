// What the device's bytes become as text, for every front end: plain
// Latin-1 with the controls made visible, the same however reads cut them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/DeviceText.h"
#include "tests/support/ui/DeviceTextCases.h"

namespace {

using ui::DeviceText;

TEST(DeviceText, ShowsTheSharedTableOfControlBytes) {
    for (const vftest::DeviceTextCase& c : vftest::SharedDeviceTextCases())
        EXPECT_EQ(DeviceText::Of(c.bytes), c.shown) << c.name;
}

TEST(DeviceText, ShowsBytesAsPlainLatin1WithControlsMadeVisible) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"N)", "N)"},
        {"a\nb\rc", "a\nb\nc"},
        {"a\r\rb", "a\n\nb"},
        {"\t*", "\t*"},
        {"\x1b[2J<b>x</b>&amp;", "^[[2J<b>x</b>&amp;"},  // no escape sequence, no markup
        {"\x07\x08\x7f", "^G^H^?"},
        {"\xe9\xff", "\xe9\xff"},  // Latin-1, not UTF-8
        {"\xc3\xa9", "\xc3\xa9"},  // two bytes stay two characters
        {"\x9b\xad", "<9B><AD>"},  // C1 controls and the invisible soft hyphen
        {std::string("a\0b", 3), "a^@b"},
    };
    for (const Case& k : cases) EXPECT_EQ(DeviceText::Of(k.bytes), k.shown) << k.bytes;
}

TEST(DeviceText, ReportsWhereTheStandInsAre) {
    DeviceText d;
    std::string shown = "kept";
    std::vector<DeviceText::Span> spans;
    d.DecodeAppend("^G\x07\x1b\tx\x9b", shown, &spans);
    EXPECT_EQ(shown, "kept^G^G^[\tx<9B>");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 6u);  // the real BEL and ESC, not the text "^G"; one run
    EXPECT_EQ(spans[0].length, 4u);
    EXPECT_EQ(spans[1].start, 12u);
    EXPECT_EQ(spans[1].length, 4u);
}

TEST(DeviceText, IsTheSameHoweverReadsCutTheBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // as the line handed them over
        std::string shown;
    };
    const Case cases[] = {
        {"CR LF cut between reads", {"one\r", "\ntwo\r", "three"}, "one\ntwo\nthree"},
        {"CR CR LF", {"a\r", "\r", "\n"}, "a\n\n"},
        {"LF then CR in the next read", {"a\n", "\rb"}, "a\n\nb"},
        {"star after star, one byte a read", {"*", "*", "*"}, "***"},
        {"an escape cut after its ESC", {"\x1b", "[2J"}, "^[[2J"},
    };
    for (const Case& c : cases) {
        DeviceText d;
        std::string out;
        for (const std::string& read : c.reads) d.DecodeAppend(read, out);
        EXPECT_EQ(out, c.shown) << c.name;
    }
}

TEST(DeviceText, EveryByteShowsAsPrintableTextOrABreakOrATab) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (const char ch : DeviceText::Of(all + all)) {
        const auto u = static_cast<unsigned char>(ch);
        EXPECT_TRUE(u == '\n' || u == '\t' || (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u != 0xad))
            << "character " << int(u);
    }
}

TEST(DeviceText, ResetForgetsAHalfLineBreak) {
    DeviceText d;
    std::string out;
    d.DecodeAppend("a\r", out);
    d.Reset();
    d.DecodeAppend("\nb", out);
    EXPECT_EQ(out, "a\n\nb");  // a new box's text: its LF is a break of its own
}

}  // namespace
