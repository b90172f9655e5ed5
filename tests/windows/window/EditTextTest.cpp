// The output box's text: the device's bytes as the box shows them, however
// the reads cut them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/win32/EditText.h"
#include "tests/support/ui/DeviceTextCases.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> reads;  // as the line handed them over
    std::wstring shown;
};

TEST(EditText, ShowsTheBytesAsTheOtherFrontEndsDoHoweverReadsCutThem) {
    const std::vector<Case> cases = {
        {"CR LF in one read", {"a\r\nb"}, L"a\r\nb"},
        {"CR LF cut between reads", {"a\r", "\nb"}, L"a\r\nb"},
        {"lone CR", {"a\rb"}, L"a\r\nb"},
        {"lone LF", {"a\nb"}, L"a\r\nb"},
        {"LF CR is two breaks", {"a\n\rb"}, L"a\r\n\r\nb"},
        {"CR CR LF", {"a\r", "\r", "\n"}, L"a\r\n\r\n"},
        {"tab stays", {"a\tb"}, L"a\tb"},
        {"bell and escape in caret form", {"\x07\x1b[2J"}, L"^G^[[2J"},
        {"NUL and DEL", {std::string("\0\x7f", 2)}, L"^@^?"},
        {"C1 control and soft hyphen", {"\x9b\xad"}, L"<9B><AD>"},
        {"Latin-1 stays one character", {"caf\xe9"}, L"caf\u00e9"},
        {"star after star, one byte a read", {"*", "*", "*"}, L"***"},
        {"a star and ERROR in one read", {"*ERROR\r\n"}, L"*ERROR\r\n"},
    };
    for (const Case& c : cases) {
        ui_win32::EditText decoder;
        std::wstring out;
        for (const std::string& read : c.reads) decoder.DecodeAppend(read, out);
        EXPECT_EQ(out, c.shown) << c.name;
    }
}

TEST(EditText, EveryByteShowsAsPrintableTextOrABreak) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ui_win32::EditText decoder;
    std::wstring out;
    decoder.DecodeAppend(all, out);
    for (wchar_t ch : out)
        EXPECT_TRUE(ch == L'\r' || ch == L'\n' || ch == L'\t' || (ch >= 0x20 && ch < 0x7f) ||
                    ch >= 0xa0)
            << "character " << static_cast<int>(ch);
    // A soft hyphen is shown, never swallowed.
    EXPECT_EQ(out.find(L'\u00ad'), std::wstring::npos);
}

// The edit box's CR LF is its own; the rest is what every front end shows.
std::wstring WithCrLf(const std::string& shown) {
    std::wstring out;
    for (const char ch : shown) {
        if (ch == '\n') out += L'\r';
        out += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    }
    return out;
}

TEST(EditText, ShowsTheControlBytesAsEveryFrontEndDoes) {
    for (const vftest::DeviceTextCase& c : vftest::SharedDeviceTextCases()) {
        ui_win32::EditText decoder;
        std::wstring out;
        decoder.DecodeAppend(c.bytes, out);
        EXPECT_EQ(out, WithCrLf(c.shown)) << c.name;
    }
    // The whole table as one stream, once in one read and once a byte a read.
    const std::string bytes = vftest::SharedDeviceTextBytes();
    ui_win32::EditText whole;
    ui_win32::EditText byByte;
    std::wstring inOne;
    std::wstring inBytes;
    whole.DecodeAppend(bytes, inOne);
    for (const char ch : bytes) byByte.DecodeAppend(std::string(1, ch), inBytes);
    EXPECT_EQ(inOne, WithCrLf(vftest::SharedDeviceTextShown()));
    EXPECT_EQ(inBytes, inOne);
}

}  // namespace
