// What a typed line means on a page, as a table: the keys a page offers
// (some unavailable), its numbered items, and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Win.h"
#include "platform/ui/console/CommandInterpreter.h"

using ui::console::Command;
using ui::console::CommandInterpreter;
using ui::console::ConsoleKey;
using ui::console::ItemKind;
using ui::console::ViewItem;
using Kind = Command::Kind;

namespace {

ConsoleKey Key(char letter, const std::string& name, int id, bool available, bool about = false) {
    ConsoleKey k;
    k.letter = letter;
    k.name = name;
    k.word = CommandInterpreter::Word(name);
    k.id = id;
    k.available = available;
    k.about = about;
    return k;
}

ViewItem Item(int number, ItemKind kind) {
    ViewItem item;
    item.number = number;
    item.kind = kind;
    return item;
}

TEST(CommandInterpreter, ALineMeansWhatThePageOffers) {
    // Keys: Back (off), Next, Cancel, Help, About; a page with a number
    // field, two radio buttons and a text field.
    const std::vector<ConsoleKey> keys = {
        Key('b', "< Back", ui::ID_WIZBACK, false), Key('n', "Next >", ui::ID_WIZNEXT, true),
        Key('c', "Cancel", ui::IDCANCEL, true), Key('h', "Help", ui::IDHELP, true),
        Key('a', "About nimbrel...", 0x10, true, true)};
    const std::vector<ViewItem> items = {Item(1, ItemKind::kSpinField), Item(2, ItemKind::kRadio),
                                         Item(3, ItemKind::kRadio), Item(4, ItemKind::kTextField)};
    struct Row {
        const char* line;
        Kind kind;
        int key = -1;
        int item = -1;
        const char* rest = "";
        int number = 0;
    };
    const Row rows[] = {
        {"", Kind::kPress, 1},                // Enter: Next
        {"n", Kind::kPress, 1},               // its letter
        {"NEXT", Kind::kPress, 1},            // its word, any case
        {"b", Kind::kUnavailable, 0},         // known, but disabled
        {"back", Kind::kUnavailable, 0},      //
        {"?", Kind::kPress, 3},               // Help
        {"about", Kind::kPress, 4},           // the system menu's entry
        {"aboutnimbrel", Kind::kPress, 4},    //
        {"1", Kind::kItem, -1, 0, "", 1},     // an item, its value asked for
        {"1 7", Kind::kItem, -1, 0, "7", 1},  // and set
        {"4 /tmp/a b.hex", Kind::kItem, -1, 3, "/tmp/a b.hex", 4},
        {"1\t  12  ", Kind::kItem, -1, 0, "12", 1},
        {"+", Kind::kItem, -1, 0, "+", 0},        // the one number field, a step
        {"-", Kind::kItem, -1, 0, "-", 0},        //
        {"9", Kind::kNoSuchItem, -1, -1, "", 9},  //
        {"12x", Kind::kNotAKey},                  // a number run into text
        {"x", Kind::kNotAKey},                    //
        {"nextpage", Kind::kNotAKey},             // words match whole
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("line \"") + row.line + "\"");
        const Command c = CommandInterpreter::Interpret(row.line, keys, items);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(c.key, row.key);
        EXPECT_EQ(c.item, row.item);
        EXPECT_EQ(c.rest, row.rest);
        EXPECT_EQ(c.number, row.number);
    }
}

// The file page: one text field (the file name) and Browse. A path typed
// at its prompt is the file name; what reads as a key stays a key, and on a
// page with more than one field a path names none of them.
TEST(CommandInterpreter, APathTypedOnThePageOfOneTextFieldIsThatFieldsText) {
    const std::vector<ConsoleKey> keys = {
        Key('b', "< Back", ui::ID_WIZBACK, true), Key('n', "Next >", ui::ID_WIZNEXT, true),
        Key('c', "Cancel", ui::IDCANCEL, true), Key('h', "Help", ui::IDHELP, true)};
    const std::vector<ViewItem> filePage = {Item(1, ItemKind::kTextField),
                                            Item(2, ItemKind::kButton)};
    struct Row {
        const char* line;
        Kind kind;
        int key = -1;
        int item = -1;
        const char* rest = "";
    };
    const Row rows[] = {
        {"/tmp/fw.hex", Kind::kItem, -1, 0, "/tmp/fw.hex"},
        {"fw.hex", Kind::kItem, -1, 0, "fw.hex"},
        {"~/images/fw", Kind::kItem, -1, 0, "~/images/fw"},
        {"../fw 2.bin", Kind::kItem, -1, 0, "../fw 2.bin"},
        {"C:\\fw\\a", Kind::kItem, -1, 0, "C:\\fw\\a"},
        {"3fw.hex", Kind::kItem, -1, 0, "3fw.hex"},  // no item number: a name
        {"n", Kind::kPress, 1},                      // still the keys
        {"next", Kind::kPress, 1},
        {"1", Kind::kItem, -1, 0, ""},  // still the items
        {"2", Kind::kItem, -1, 1, ""},
        {"firmware", Kind::kNotAKey},  // no sign of a path: a mistyped key?
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("line \"") + row.line + "\"");
        const Command c = CommandInterpreter::Interpret(row.line, keys, filePage);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(c.key, row.key);
        EXPECT_EQ(c.item, row.item);
        EXPECT_EQ(c.rest, row.rest);
    }
    // The port page's number beside a text field: a path names neither.
    const std::vector<ViewItem> two = {Item(1, ItemKind::kSpinField),
                                       Item(2, ItemKind::kTextField)};
    EXPECT_EQ(CommandInterpreter::Interpret("/dev/ttyUSB0", keys, two).kind, Kind::kNotAKey);
}

TEST(CommandInterpreter, EnterIsFinishWhereItIsOfferedAndNextRefusedWhereItIsOff) {
    const std::vector<ViewItem> none;
    const std::vector<ConsoleKey> finishing = {Key('n', "Next >", ui::ID_WIZNEXT, false),
                                               Key('f', "Finish", ui::ID_WIZFINISH, true)};
    EXPECT_EQ(CommandInterpreter::Interpret("", finishing, none).key, 1);
    const std::vector<ConsoleKey> stuck = {Key('b', "< Back", ui::ID_WIZBACK, true),
                                           Key('n', "Next >", ui::ID_WIZNEXT, false)};
    const Command c = CommandInterpreter::Interpret("", stuck, none);
    EXPECT_EQ(c.kind, Kind::kUnavailable);
    EXPECT_EQ(c.key, 1);
    const std::vector<ConsoleKey> box = {Key('c', "Cancel", ui::IDCANCEL, true)};
    EXPECT_EQ(CommandInterpreter::Interpret("", box, none).kind, Kind::kNothing);
    // Two number fields: a step names neither.
    const std::vector<ViewItem> two = {Item(1, ItemKind::kSpinField),
                                       Item(2, ItemKind::kSpinField)};
    EXPECT_EQ(CommandInterpreter::Interpret("+", box, two).kind, Kind::kNotAKey);
}

}  // namespace
