// What the console does with nobody at the keyboard, as a table: under
// --yes, and once a script's input has ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Win.h"
#include "platform/ui/console/UnattendedPolicy.h"

using ui::console::ConsoleKey;
using ui::console::UnattendedAct;
using ui::console::UnattendedMoment;
using ui::console::UnattendedPolicy;
using Kind = UnattendedAct::Kind;

namespace {

// The letter and the name stay at their defaults: these tests tell keys apart by id and by whether
// they are available.
ConsoleKey Key(int id, bool available) {
    ConsoleKey k;
    k.id = id;
    k.available = available;
    return k;
}

// Makes a wizard page's moment with its keys in a fixed order: Back 0, Next 1, Finish 2, Cancel 3.
// The tables below expect an act's key to be one of these indexes, so reordering the list changes
// their numbers.
UnattendedMoment Page(bool next, bool finish, bool pressedHere = false) {
    UnattendedMoment m;
    m.onPage = true;
    m.keys = {Key(ui::ID_WIZBACK, true), Key(ui::ID_WIZNEXT, next), Key(ui::ID_WIZFINISH, finish),
              Key(ui::IDCANCEL, true)};
    m.nextPressedHere = pressedHere;
    return m;
}

TEST(UnattendedPolicy, YesGoesOnWhereItCanAndGivesUpWhereItCannot) {
    UnattendedMoment file;
    file.fileDialog = true;
    // The page under the box has Next available, so the row proves that the box is answered before
    // the page goes on.
    UnattendedMoment box = Page(true, false);
    box.box = true;
    struct Row {
        const char* name;
        UnattendedMoment moment;
        Kind kind;
        int key;
    };
    // Key is -1 for each act that presses nothing. When both Next and Finish are on, Finish at
    // index 2 wins. A Next that was already pressed on this page is not pressed again, which would
    // otherwise repeat without end on a page that refuses to move.
    const Row rows[] = {
        {"ANextPage", Page(true, false), Kind::kPress, 1},
        {"FinishBeforeNext", Page(true, true), Kind::kPress, 2},
        {"NextAgainOnAPageThatStayed", Page(true, false, true), Kind::kGiveUp, -1},
        {"NoWayOn", Page(false, false), Kind::kGiveUp, -1},
        {"ABoxFirst", box, Kind::kBoxDefault, -1},
        {"AFileName", file, Kind::kCancelFileDialog, -1},
        {"NoSheet", UnattendedMoment{}, Kind::kNothing, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UnattendedAct act = UnattendedPolicy::UnderYes(row.moment);
        EXPECT_EQ(act.kind, row.kind);
        EXPECT_EQ(act.key, row.key);
    }
}

TEST(UnattendedPolicy, TheEndOfInputAnswersEachBoxOnceAndNeverCutsTheWork) {
    struct Row {
        const char* name;
        bool working, box, boxAnswered, fileDialog;
        Kind before;   // what the end of input does first
        bool cancels;  // and whether it is Cancel now
    };
    // Work in progress alone holds Cancel back, but a box raised during it gets its default and
    // Cancel as well. Once boxAnswered is set the default is not given a second time, even if the
    // box is still there.
    const Row rows[] = {
        {"AnIdlePage", false, false, false, false, Kind::kNothing, true},
        {"TheDeviceAtWork", true, false, false, false, Kind::kNothing, false},
        {"ABoxDuringTheWork", true, true, false, false, Kind::kBoxDefault, true},
        {"ABoxAnsweredOnce", false, true, true, false, Kind::kNothing, true},
        {"AFileName", false, false, false, true, Kind::kCancelFileDialog, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Next is available in each row, yet none expects a press: the end of input never walks
        // the wizard forward as --yes does.
        UnattendedMoment m = Page(true, false);
        m.working = row.working;
        m.box = row.box;
        m.boxAnswered = row.boxAnswered;
        m.fileDialog = row.fileDialog;
        EXPECT_EQ(UnattendedPolicy::AfterInputEnded(m).kind, row.before);
        EXPECT_EQ(UnattendedPolicy::EndOfInputCancelsNow(m), row.cancels);
    }
}

}  // namespace
