// What the console writes, in one of two manners.
//
// On a terminal: a transcript that scrolls, with a live area at the bottom.
//  - Committed text (page headings, message boxes, help, complete lines of
//    device output) is written once and never touched again, so it stays in
//    the terminal's scrollback to be read or copied.
//  - The live area holds what changes: the current page's texts and fields,
//    the flash page's status and progress bar, the keys that can be pressed,
//    the line of device output still in progress, and the prompt row (the
//    editor's). On a change the live area is erased (cursor up, erase to end
//    of screen) and drawn again below whatever was committed meanwhile.
//  - Every row of the live area is kept one column short of the terminal's
//    width (a longer line is broken into rows, never cut), so no row wraps
//    and the erase always knows how far up to go.
//  - A new width: the terminal has re-wrapped (reflowed) the rows it shows,
//    so the live area now spans more rows than were drawn (or as many, when
//    it grew). The erase counts each drawn row again at the new width, the
//    prompt row up to the cursor included, and goes up that far: the old
//    block is gone whatever the new width made of it.
//  - All text reaching this class is visible text already (VisibleText for
//    the window's texts, TerminalText for the device's output): the only
//    escape sequences written are our own cursor-up and erase.
//
// Not on a terminal (a pipe, a file, a dumb terminal): plain lines only, no
// cursor movement, nothing redrawn. Device output is written as it comes; a
// block of the live area is written again (as new lines) only when it has
// changed; the keys and prompt are written when they change. So that a log
// of it reads well:
//  - a block never lands inside a line of device output: while the device's
//    line is open, blocks wait for it to end, or for the line to have been
//    quiet for kLineWaitMs;
//  - a block marked figuresMayWait whose change is in its figures only (a
//    countdown, a byte count in a status text) is written at most every
//    kFiguresEveryMs, and its last figures when it changes otherwise or
//    goes; any other block is written at each change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui::console {

class LineEditor;

struct LiveBlock {
    std::string key;  // stable name, for "what changed" on plain output
    std::vector<std::string> lines;
    bool transient = false;  // the keys: not kept when the screen moves on
    // Plain lines: a change of figures alone may wait (a countdown, a count
    // in a status text); a field the user changes never does.
    bool figuresMayWait = false;
    bool operator==(const LiveBlock&) const = default;
};

class ConsoleScreen {
public:
    ConsoleScreen(int fd, bool terminal, int columns);

    bool IsTerminal() const { return m_terminal; }
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    void SetEditor(LineEditor* editor) { m_editor = editor; }

    // Lines that stay. A missing '\n' at the end is supplied.
    void Commit(std::string_view text);
    // Device output, visible text already; may end in the middle of a line.
    void Output(std::string_view text);
    // Finishes a line of device output that is still open.
    void EndOutputLine();
    // What the bottom of the screen shows now.
    void SetLive(std::vector<LiveBlock> blocks);
    // The prompt row; an empty prompt with hasPrompt false shows none.
    void SetPrompt(bool hasPrompt, const std::string& prompt);
    // The next screen starts: what the live area shows stays, its transient
    // blocks excepted, and the next live area starts below it.
    void Freeze();
    // Draw everything again below what is there (after a resize).
    void Invalidate();

    bool HasPending() const;
    // Writes what changed. Returns whether anything was written. nowMs (a
    // steady clock) times the plain lines' rules; -1 writes everything.
    bool Flush(int64_t nowMs = -1);

    static constexpr int64_t kLineWaitMs = 1000;
    static constexpr int64_t kFiguresEveryMs = 30000;
    // The end: the live area stays as it is (keys and prompt excepted), the
    // cursor on a fresh row.
    void Close();

    // After Close: one more line, the very last of the session.
    void WriteLast(const std::string& line);

    // Bytes written so far (benchmarks).
    uint64_t BytesWritten() const { return m_written; }

private:
    void Write(const std::string& s);
    void CommitRow(const std::string& row);
    std::vector<std::string> LiveRows(bool withTransient) const;
    // A line as rows of at most columns - 1.
    void AppendRows(const std::string& line, std::vector<std::string>* rows) const;
    // Rows the drawn live area and the prompt row take at the current width.
    int RowsOnScreen() const;

    int m_fd;
    bool m_terminal;
    int m_columns;
    LineEditor* m_editor = nullptr;
    uint64_t m_written = 0;
    bool m_dead = false;
    bool m_changed = true;  // something was handed in since the last Flush

    // Terminal.
    std::string m_commit;   // complete rows waiting to be written, '\n' after each
    std::string m_partial;  // device output row still open
    std::vector<LiveBlock> m_live;
    bool m_hasPrompt = false;
    std::string m_prompt;
    std::vector<std::string> m_drawnRows;
    std::vector<LiveBlock> m_drawnBlocks;
    bool m_drawnPrompt = false;
    std::string m_drawnPromptText;
    int m_liveRows = 0;                     // rows of the live area on screen, above the prompt row
    std::vector<std::string> m_screenRows;  // those rows, as written
    bool m_invalid = true;
    bool m_resized = false;  // the width changed since the live area was drawn

    // Plain.
    std::string m_plainOut;
    bool m_atLineStart = true;
    struct Printed {
        std::vector<std::string> lines;
        int64_t atMs = -1;
        std::vector<std::string> held;  // figures not written yet
    };
    std::map<std::string, Printed> m_printed;
    int64_t m_lineOpenSinceMs = -1;  // plain lines: the device's line open, quiet since
    bool m_outputSinceFlush = false;
    // Plain lines: the blocks' earlier states while the device's line was open.
    std::vector<std::vector<LiveBlock>> m_heldLive;
    static constexpr size_t kHeldStates = 64;
    bool PlainBlocks(int64_t nowMs, std::string* out);
};

}  // namespace ui::console
