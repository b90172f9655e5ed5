// What reaches the screen, the device's bytes and the window's texts:
// nothing a terminal would obey.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/console/ProgressText.h"
#include "platform/ui/console/TerminalText.h"
#include "platform/ui/console/VisibleText.h"

using ui::console::Progress;
using ui::console::ProgressText;
using ui::console::TerminalText;
using ui::console::VisibleText;

namespace {

// The texts are std::string so that they can hold a NUL; such a row must give the length, as a
// plain literal would end at the NUL.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(VisibleText, ControlBytesAndEscapeSequencesBecomeVisibleText) {
    // Some literals are split because a hex escape takes in every hex digit that follows:
    // "\x9b31m" in one piece would not be the byte 9b and then "31m". A backslash is doubled so
    // that typed text cannot pass for an escaped byte. The tab row starts at column 2, so six
    // spaces lead to column 8.
    const std::vector<Case> cases = {
        {"printable", "VELKOR 2.0 (Y/N)?", "VELKOR 2.0 (Y/N)?"},
        {"clear screen", "\x1b[2J", "\\x1b[2J"},
        {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"8-bit CSI",
         "\x9b"
         "31m",
         "\\x9b31m"},
        {"backspace over text", "abc\b\b\bxyz", "abc\\x08\\x08\\x08xyz"},
        {"DEL and NUL", std::string("a\x7f\0b", 4), "a\\x7f\\x00b"},
        {"high bytes", "\xff\x80\xfe", "\\xff\\x80\\xfe"},
        {"backslash cannot fake an escape", "\\x1b", "\\\\x1b"},
        {"CR LF is one break", "a\r\nb", "a\nb"},
        {"LF CR is one break", "a\n\rb", "a\nb"},
        {"lone CR breaks, it does not overwrite", "1234\rab", "1234\nab"},
        {"two CR LF: two breaks", "a\r\n\r\nb", "a\n\nb"},
        {"CR CR: two breaks", "a\r\rb", "a\n\nb"},
        {"tab to the next stop", "ab\tc", "ab      c"},
        {"form feed and vertical tab", "\f\v", "\\x0c\\x0b"},
    };
    for (const Case& c : cases) EXPECT_EQ(VisibleText::Of(c.in), c.out) << c.name;
}

TEST(VisibleText, OwnTextsShowAsTypedButStillCannotDriveTheTerminal) {
    // Here a backslash stays single and valid UTF-8 passes whole. C2 9B is valid UTF-8 too, but it
    // encodes a control character, so both its bytes are escaped. Overlong forms, surrogates and
    // cut sequences are not valid and are escaped byte by byte.
    const std::vector<Case> cases = {
        {"Windows path", "C:\\vf\\sample.hex", "C:\\vf\\sample.hex"},
        {"device name", "\\\\.\\COM12", "\\\\.\\COM12"},
        {"UTF-8 name", "C:\\Users\\No\xc3\xabl\\fw.hex", "C:\\Users\\No\xc3\xabl\\fw.hex"},
        {"four-byte UTF-8", "\xf0\x9f\x93\xa1", "\xf0\x9f\x93\xa1"},
        {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"C1 control in UTF-8 form",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"byte that is no UTF-8",
         "a\xff"
         "b",
         "a\\xffb"},
        {"cut sequence at the end", "ab\xc3", "ab\\xc3"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"UTF-16 surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"line break", "one\r\ntwo", "one\ntwo"},
    };
    for (const Case& c : cases) EXPECT_EQ(VisibleText::OwnText(c.in), c.out) << c.name;
}

TEST(VisibleText, LeavesOnlyPrintableAsciiAndLineBreaks) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The second copy runs every byte value again with the state the first copy left behind, so
    // byte 0 also follows byte 255.
    const std::string shown = VisibleText::Of(all + all);
    for (char c : shown) {
        // Where char is signed, a high byte would be reported as a negative number; this way the
        // message gives 128 to 255.
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u < 0x7f)) << "byte " << int(u);
    }
}

TEST(VisibleText, ALineBreakSplitAcrossBurstsIsStillOne) {
    // One object takes all three bursts because it must remember the last break byte. The CR ends
    // line one and the LF opening the next burst adds nothing; then the same happens with LF and
    // CR. Column 10 is the length of "line three".
    VisibleText v;
    std::string out;
    v.Feed("line one\r", out);
    v.Feed("\nline two\n", out);
    v.Feed("\rline three", out);
    EXPECT_EQ(out, "line one\nline two\nline three");
    EXPECT_EQ(v.Column(), 10);
}

TEST(TerminalText, TheDevicesBytesShowInTheStandInsOfEveryFrontEnd) {
    const std::vector<Case> cases = {
        {"escape sequence", "\x1b[2J", "^[[2J"},
        {"NUL", std::string("a\0b", 3), "a^@b"},
        {"Latin-1 in the form of the stand-ins", "caf\xe9 \xff", "caf<E9> <FF>"},
        {"backslash is plain text here", "\\x1b", "\\x1b"},
        {"tab to the next stop", "ab\tc", "ab      c"},
        {"a tab after a stand-in counts its columns", "\x07\tx", "^G      x"},
        {"LF CR: two breaks, as in the window", "a\n\rb", "a\n\nb"},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText::Of(c.in), c.out) << c.name;
}

TEST(TerminalText, LeavesOnlyPrintableAsciiAndLineBreaks) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (char c : TerminalText::Of(all + all)) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u < 0x7f)) << "byte " << int(u);
    }
}

TEST(TerminalText, ALineBreakOrATabSplitAcrossBurstsIsStillOne) {
    TerminalText t;
    std::string out;
    // The last burst starts with a tab at column 2, known only from the burst before: six spaces,
    // then c, which leaves column 9.
    for (const char* burst : {"line one\r", "\nline two\r", "\nab", "\tc"}) t.Feed(burst, out);
    EXPECT_EQ(out, "line one\nline two\nab      c");
    EXPECT_EQ(t.Column(), 9);
    // Clearing out does not touch the column kept in t. Without the reset, x would end at column
    // 10 and the tab would add six spaces to reach 16, not seven to reach 8.
    t.Reset();
    out.clear();
    t.Feed("x\ty", out);
    EXPECT_EQ(out, "x       y") << "a new box starts at column 0";
}

TEST(ProgressText, DrawsTheFiguresAsABar) {
    // The total comes first in Progress, then the bytes done. 1024 of 2500 is 40.96 %, shown
    // rounded down as 40, and fills 4 of 10 cells. The second argument counts the cells only, not
    // the brackets or figures.
    EXPECT_EQ(ProgressText::Bar(Progress{2500, 1024}, 10), "[####......]  1024 / 2500 bytes  40%");
    EXPECT_EQ(ProgressText::Bar(Progress{2500, 2500}, 4), "[####]  2500 / 2500 bytes  100%");
}

}  // namespace
