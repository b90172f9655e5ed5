// Where typed lines come from: readline on a terminal, plain lines from a
// pipe or a file (or a terminal when readline is not there).
//
// Principles of operation:
//  - ReadAvailable() takes what the input has right now and never blocks;
//    each complete line goes to onLine, in order. End of input from a
//    terminal (Ctrl-D on an empty line) is onLine(nullopt) and the terminal
//    stays usable; from a pipe or a file, and a terminal that hung up, it is
//    the end: onLine(nullopt) once and ReadAvailable() returns false.
//  - On a terminal the editor owns the bottom row: the prompt and what is
//    being typed. The screen calls Hide() before it writes and Show() after,
//    so device output and redraws never mix with the line being typed.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui::console {

class LineEditor {
public:
    virtual ~LineEditor() = default;

    // Takes what is waiting on the input; false once the input is gone.
    virtual bool ReadAvailable() = 0;

    virtual void SetPrompt(const std::string& prompt) = 0;
    // Puts text in the line being typed (a field's current value), from the
    // next Show() on.
    virtual void SetInput(const std::string& text) = 0;
    // Tab completes file names (the file name field, the Browse prompt).
    virtual void SetFileCompletion(bool on) = 0;

    // Takes the prompt row off the screen, the cursor left at its start.
    virtual void Hide() = 0;
    // Draws the prompt row at the cursor, which is at the start of a row.
    virtual void Show() = 0;
    // The screen has erased the prompt row itself (after a re-wrap): keep
    // what is typed, draw nothing until Show().
    virtual void Forget() = 0;
    // Columns from the start of the prompt row to the cursor, as typed
    // (the prompt row may be longer than the terminal is wide).
    virtual int CursorColumn() const = 0;
    // A new terminal width.
    virtual void Resize(int /*columns*/) {}
    // Up and Down recall the lines typed into the same kind of input: the
    // keys apart from each field's values.
    virtual void UseHistory(const std::string& /*name*/) {}
    // Gives the terminal back as it was.
    virtual void Close() = 0;

    std::function<void(std::optional<std::string> line)> onLine;
    // Readline lists the matches of an ambiguous Tab here (they are shown
    // above the prompt like any other text).
    std::function<void(const std::string& text)> onListing;
};

}  // namespace ui::console
