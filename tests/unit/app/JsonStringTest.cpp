// --list-ports --json puts names from the machine (a device's description,
// a USB serial number) into JSON strings: whatever bytes they hold, the
// output stays JSON.
#include <gtest/gtest.h>

#include <string>

#include "app/PortCommands.h"

namespace {

TEST(JsonString, EscapesWhatJsonCannotHoldAsItIs) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"Empty", "", R"("")"},
        {"Plain", "FT232R USB UART", R"("FT232R USB UART")"},
        {"AQuote", "say \"hi\"", R"("say \"hi\"")"},
        {"ABackslash", R"(C:\dev)", R"("C:\\dev")"},
        {"ControlBytes", std::string("a\nb\tc\x01", 6), R"("a\u000ab\u0009c\u0001")"},
        {"ANul", std::string("x\0y", 3), R"("x\u0000y")"},
        {"Delete", "\x7f", R"("\u007f")"},
        {"Utf8PassesAsItIs", "G\xc3\xa9rard", "\"G\xc3\xa9rard\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PortCommands::JsonString(row.in), row.out);
    }
}

}  // namespace
