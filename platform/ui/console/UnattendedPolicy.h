// What the console does when nobody is there to type: under --yes, and
// once a script's input has ended. Decided from the moment alone (what is
// up, which keys are offered, whether the wizard works on its own); the
// front end carries it out and says so.
//
//   --yes           a file name asked for: cancelled; a box: its default;
//                   a page: Finish, else Next, but never Next twice on a
//                   page that stayed (a port that cannot be opened): then
//                   give up, which is Cancel.
//   end of input    a file name asked for: cancelled; each box once: its
//                   default; the end of input itself is Cancel, but never
//                   while the wizard works with the device on its own: it
//                   waits for the next moment the wizard waits for the user.
#pragma once

#include <vector>

#include "platform/ui/console/CommandInterpreter.h"

namespace ui::console {

struct UnattendedMoment {
    bool fileDialog = false;   // a file name is asked for
    bool box = false;          // a box is up
    bool boxAnswered = false;  // ... and the end of input answered it already
    bool onPage = false;       // a page of a sheet that has not ended
    std::vector<ConsoleKey> keys;
    bool nextPressedHere = false;  // --yes pressed Next on this page, which stayed
    bool working = false;          // the wizard works with the device on its own
};

struct UnattendedAct {
    enum class Kind {
        kNothing,
        kCancelFileDialog,
        kBoxDefault,  // close the box with its default button
        kPress,       // press keys[key]
        kGiveUp,      // --yes cannot go on: Cancel
    };
    Kind kind = Kind::kNothing;
    int key = -1;
};

class UnattendedPolicy {
public:
    static UnattendedAct UnderYes(const UnattendedMoment& m);
    // What the end of input does before it is taken as Cancel.
    static UnattendedAct AfterInputEnded(const UnattendedMoment& m);
    // May the end of input (or Ctrl-D) be taken as Cancel now?
    static bool EndOfInputCancelsNow(const UnattendedMoment& m);
};

}  // namespace ui::console
