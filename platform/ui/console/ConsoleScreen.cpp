/*
 * Gathers what the console has to show and writes it in Flush. Commit, Output, SetLive, SetPrompt
 * and Freeze change buffers and set m_changed. On a terminal, finished rows collect in m_commit
 * and the open device line in m_partial; otherwise both go to m_plainOut. Flush then erases the
 * old live area, writes m_commit in its place and draws the live rows below, or has PlainBlocks
 * append changed blocks to the plain text. What was drawn is remembered apart from the newest
 * state, because the next erase, Freeze and Close work from it.
 */
#include "platform/ui/console/ConsoleScreen.h"

#include <algorithm>
#include <cerrno>

#include "platform/ui/console/ConsoleIo.h"
#include "platform/ui/console/LineEditor.h"

namespace ui::console {

// Widths below 20 count as 20, so room in AppendRows is at least 19 and each continued row takes
// at least 10 characters: the loop there always moves on.
ConsoleScreen::ConsoleScreen(int fd, bool terminal, int columns)
    : m_fd(fd), m_terminal(terminal), m_columns(std::max(columns, 20)) {}

void ConsoleScreen::SetColumns(int columns) {
    columns = std::max(columns, 20);
    if (columns == m_columns) return;
    m_columns = columns;
    m_changed = true;
    // m_screenRows is left alone here: the next Flush needs it to count how many rows the old live
    // area covers at the new width.
    m_resized = true;
    m_drawnRows.clear();
    m_drawnRows.push_back(std::string(1, '\0'));  // differs from anything: the next Flush draws
}

// At 20 columns room is 19, so a 40-character line indented by 2 becomes rows of 19, 2 + 17 and 2
// + 4 characters. A line of spaces only gives npos for the indent, which the min turns into room /
// 2.
void ConsoleScreen::AppendRows(const std::string& line, std::vector<std::string>* rows) const {
    const size_t room = static_cast<size_t>(m_columns - 1);
    if (line.size() <= room) {
        rows->push_back(line);
        return;
    }
    // Continued under the line's own indent, so a broken row still reads as its line.
    const size_t indent = std::min(line.find_first_not_of(' '), room / 2);
    rows->push_back(line.substr(0, room));
    for (size_t at = room; at < line.size();) {
        const size_t take = room - indent;
        rows->push_back(std::string(indent, ' ') + line.substr(at, take));
        at += take;
    }
}

// Each row is rounded up: 79 characters at 40 columns take (79 + 39) / 40 = 2 rows, and an empty
// row still takes 1. The prompt adds only the full rows above the cursor, 45 / 40 = 1, because the
// result is how far to go up from the cursor's own row.
int ConsoleScreen::RowsOnScreen() const {
    const size_t cols = static_cast<size_t>(m_columns);
    int rows = 0;
    for (const std::string& row : m_screenRows)
        rows += static_cast<int>(std::max<size_t>(1, (row.size() + cols - 1) / cols));
    if (m_editor && m_drawnPrompt) rows += m_editor->CursorColumn() / m_columns;
    return rows;
}

// A partial write goes on from off. A result of 0 is tried again at once, -1 after WaitWritable,
// and any other negative one sets m_dead, after which later calls return without writing.
void ConsoleScreen::Write(const std::string& s) {
    if (m_dead || s.empty()) return;
    size_t off = 0;
    while (off < s.size()) {
        const long n = ConsoleIo::Write(m_fd, s.data() + off, s.size() - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
            m_written += static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0) continue;
        if (n == -1) {
            ConsoleIo::WaitWritable(m_fd, 1000);
            continue;
        }
        // The terminal or the pipe is gone: the wizard goes on without a screen.
        m_dead = true;
        return;
    }
}

void ConsoleScreen::CommitRow(const std::string& row) {
    m_commit += row;
    m_commit += '\n';
}

void ConsoleScreen::Commit(std::string_view text) {
    m_changed = true;
    if (!m_terminal) {
        if (!m_atLineStart) m_plainOut += '\n';
        m_plainOut.append(text);
        if (text.empty() || text.back() != '\n') m_plainOut += '\n';
        m_atLineStart = true;
        return;
    }
    // The open device line has to enter m_commit first, or this text would stand above output that
    // came before it.
    EndOutputLine();
    m_commit.append(text);
    if (text.empty() || text.back() != '\n') m_commit += '\n';
}

void ConsoleScreen::Output(std::string_view text) {
    if (text.empty()) return;
    m_changed = true;
    if (!m_terminal) {
        m_plainOut.append(text);
        m_atLineStart = text.back() == '\n';
        m_outputSinceFlush = true;
        return;
    }
    const size_t room = static_cast<size_t>(m_columns - 1);
    for (char c : text) {
        if (c == '\n') {
            CommitRow(m_partial);
            m_partial.clear();
            continue;
        }
        m_partial += c;
        // A full row is committed at once, so at a steady width m_partial stays short enough for
        // LiveRows to show it as a single row.
        if (m_partial.size() >= room) {
            CommitRow(m_partial);
            m_partial.clear();
        }
    }
}

void ConsoleScreen::EndOutputLine() {
    m_changed = true;
    if (!m_terminal) {
        if (!m_atLineStart) m_plainOut += '\n';
        m_atLineStart = true;
        return;
    }
    if (!m_partial.empty()) {
        CommitRow(m_partial);
        m_partial.clear();
    }
}

// At most kHeldStates older states wait. Once that many are held, further ones in between are
// dropped, while m_live still takes the newest.
void ConsoleScreen::SetLive(std::vector<LiveBlock> blocks) {
    m_changed = true;
    // Plain lines, the device's line open: each state the blocks pass
    // through is kept, to be written in order once the line has ended.
    if (!m_terminal && !m_atLineStart && m_live != blocks && m_heldLive.size() < kHeldStates)
        m_heldLive.push_back(m_live);
    m_live = std::move(blocks);
}

void ConsoleScreen::SetPrompt(bool hasPrompt, const std::string& prompt) {
    m_changed = true;
    m_hasPrompt = hasPrompt;
    m_prompt = hasPrompt ? prompt : std::string();
}

// The open device line comes first, so it continues directly below the committed rows it belongs
// to.
std::vector<std::string> ConsoleScreen::LiveRows(bool withTransient) const {
    std::vector<std::string> rows;
    if (!m_partial.empty()) rows.push_back(m_partial);
    for (const LiveBlock& b : m_live) {
        if (b.transient && !withTransient) continue;
        for (const std::string& line : b.lines) AppendRows(line, &rows);
    }
    return rows;
}

void ConsoleScreen::Freeze() {
    m_changed = true;
    if (!m_terminal) {
        EndOutputLine();
        // What this screen still had to say (states held behind the device's
        // line, figures held back) is said before the next screen starts.
        std::string out;
        // PlainBlocks reads m_live, so each held state is put there in turn, oldest first, with
        // the newest set aside and restored for the last call. Flush does the same.
        std::vector<LiveBlock> now = std::move(m_live);
        for (std::vector<LiveBlock>& state : m_heldLive) {
            m_live = std::move(state);
            PlainBlocks(-1, &out);
        }
        m_heldLive.clear();
        m_live = std::move(now);
        PlainBlocks(-1, &out);
        for (const auto& [key, printed] : m_printed)
            for (const std::string& line : printed.held) out += line + '\n';
        m_plainOut += out;
        // With this forgotten, the next screen's blocks are written in full, even under a key and
        // with lines already used here.
        m_printed.clear();
        m_live.clear();
        m_lineOpenSinceMs = -1;
        return;
    }
    // What the user last saw of this screen stays; the keys go.
    EndOutputLine();
    std::vector<std::string> rows;
    for (const LiveBlock& b : m_drawnBlocks)
        if (!b.transient)
            for (const std::string& line : b.lines) AppendRows(line, &rows);
    // m_liveRows keeps its value, so the next Flush erases the drawn copy and writes these rows in
    // its place: nothing shows twice.
    for (const std::string& row : rows) CommitRow(row);
    m_drawnBlocks.clear();
    m_live.clear();
    m_drawnRows.clear();
    m_drawnRows.push_back(std::string(1, '\0'));  // differs from anything: the next Flush draws
}

void ConsoleScreen::Invalidate() {
    m_changed = true;
    // Makes the next Flush leave out the cursor-up and erase, even when the width has changed too,
    // and draw from where the cursor is.
    m_invalid = true;
    m_drawnRows.clear();
    m_drawnRows.push_back(std::string(1, '\0'));
}

bool ConsoleScreen::HasPending() const { return m_changed; }

namespace {

// The lines with every run of digits as one '#': equal when only figures differ.
std::vector<std::string> Skeleton(const std::vector<std::string>& lines) {
    // "9% of 40" and "10% of 40" both become "#% of #", so a figure that gains a digit still
    // counts as a change of figures only.
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string s;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] >= '0' && line[i] <= '9') {
                if (s.empty() || s.back() != '#') s += '#';
                continue;
            }
            s += line[i];
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// Compares each live block with the lines m_printed has for its key and appends those that differ.
// A negative nowMs turns the waiting off. A block that goes keeps its entry, so it is not written
// again if it comes back with the same lines before a Freeze.
bool ConsoleScreen::PlainBlocks(int64_t nowMs, std::string* out) {
    auto write = [&](const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        if (!m_atLineStart) *out += '\n';
        for (const std::string& line : lines) *out += line + '\n';
        m_atLineStart = true;
    };
    bool held = false;
    // Figures held back from a block that has gone: its last ones.
    for (auto& [key, printed] : m_printed) {
        if (printed.held.empty()) continue;
        bool live = false;
        for (const LiveBlock& b : m_live) live |= b.key == key;
        if (live) continue;
        write(printed.held);
        printed.lines = printed.held;
        printed.held.clear();
    }
    for (const LiveBlock& b : m_live) {
        Printed& printed = m_printed[b.key];
        // The block is back to what was last written, so figures held in between are dropped.
        if (printed.lines == b.lines) {
            printed.held.clear();
            continue;
        }
        // With a block written at 1000, a change of figures at 5000 is held; at 31000 the
        // difference is 30000, no longer below kFiguresEveryMs, and it is written. A block last
        // written without a time has atMs -1 and is not held.
        if (nowMs >= 0 && b.figuresMayWait && printed.atMs >= 0 &&
            nowMs - printed.atMs < kFiguresEveryMs && !printed.lines.empty() &&
            Skeleton(printed.lines) == Skeleton(b.lines)) {
            printed.held = b.lines;
            held = true;
            continue;
        }
        // A change of words: the figures it had are said first.
        if (!printed.held.empty() && Skeleton(printed.held) != Skeleton(b.lines))
            write(printed.held);
        printed.held.clear();
        printed.lines = b.lines;
        printed.atMs = nowMs;
        write(b.lines);
    }
    return held;
}

bool ConsoleScreen::Flush(int64_t nowMs) {
    // Cleared first, because the plain branch below sets it again while blocks wait behind an open
    // line.
    m_changed = false;
    if (!m_terminal) {
        std::string out;
        out.swap(m_plainOut);
        // The device's line first: a block waits (a while) for it to end.
        if (m_atLineStart || nowMs < 0) {
            m_lineOpenSinceMs = -1;
        } else if (m_lineOpenSinceMs < 0 || m_outputSinceFlush) {
            m_lineOpenSinceMs = nowMs;  // the line goes on: wait for its end afresh
        }
        m_outputSinceFlush = false;
        // For a line quiet since 5000, a Flush at 5400 leaves the blocks waiting and one at 6000
        // writes them, with PlainBlocks ending the open line first.
        if (m_lineOpenSinceMs >= 0 && nowMs - m_lineOpenSinceMs < kLineWaitMs) {
            m_changed = true;  // again once the line has ended, or the wait is over
        } else {
            std::vector<LiveBlock> now = std::move(m_live);
            for (std::vector<LiveBlock>& state : m_heldLive) {
                m_live = std::move(state);
                PlainBlocks(nowMs, &out);
            }
            m_heldLive.clear();
            m_live = std::move(now);
            PlainBlocks(nowMs, &out);
        }
        Write(out);
        return !out.empty();
    }

    std::vector<std::string> rows = LiveRows(true);
    if (m_commit.empty() && !m_invalid && rows == m_drawnRows && m_hasPrompt == m_drawnPrompt &&
        m_prompt == m_drawnPromptText)
        return false;
    std::string out;
    if (m_resized && !m_invalid) {
        // The prompt row is ours to erase too: the editor's idea of where it
        // drew it is from before the re-wrap.
        const int up = RowsOnScreen();
        if (m_editor) m_editor->Forget();
        out += '\r';
        if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
        out += "\x1b[J";
    } else {
        // Hide leaves the cursor at the start of the prompt row, so going up m_liveRows lands on
        // the first live row. A count of 0 is not sent, since terminals take it as 1.
        if (m_editor) m_editor->Hide();
        if (!m_invalid) {
            out += '\r';
            if (m_liveRows > 0) out += "\x1b[" + std::to_string(m_liveRows) + "A";
            out += "\x1b[J";
        }
    }
    m_resized = false;
    // Commit and CommitRow end every row with '\n', so the find has a hit for each one.
    for (size_t start = 0; start < m_commit.size();) {
        size_t end = m_commit.find('\n', start);
        out.append(m_commit, start, end - start);
        out += "\r\n";
        start = end + 1;
    }
    for (const std::string& row : rows) out += row + "\r\n";
    Write(out);
    m_commit.clear();
    m_invalid = false;
    m_liveRows = static_cast<int>(rows.size());
    // Kept apart from m_drawnRows, which SetColumns, Freeze and Invalidate replace with a marker
    // to force a redraw; RowsOnScreen needs the real rows.
    m_screenRows = rows;
    m_drawnRows = std::move(rows);
    m_drawnBlocks = m_live;
    m_drawnPrompt = m_hasPrompt;
    m_drawnPromptText = m_prompt;
    if (m_editor && m_hasPrompt) {
        m_editor->SetPrompt(m_prompt);
        m_editor->Show();
    }
    return true;
}

void ConsoleScreen::Close() {
    if (!m_terminal) {
        Flush();
        if (!m_atLineStart) Write("\n");
        m_atLineStart = true;
        return;
    }
    // Brings pending text and the newest blocks to the screen, and so into m_drawnBlocks, from
    // which the final picture is drawn below.
    Flush();
    if (m_editor) m_editor->Hide();
    // Leave the last screen without its keys, the cursor below it.
    std::string out = "\r";
    if (m_liveRows > 0) out += "\x1b[" + std::to_string(m_liveRows) + "A";
    out += "\x1b[J";
    // The open device line was the first live row and is erased just above, so it has to be
    // written again before the blocks.
    if (!m_partial.empty()) out += m_partial + "\r\n";
    std::vector<std::string> rows;
    for (const LiveBlock& b : m_drawnBlocks)
        if (!b.transient)
            for (const std::string& line : b.lines) AppendRows(line, &rows);
    for (const std::string& row : rows) out += row + "\r\n";
    Write(out);
    m_partial.clear();
    m_liveRows = 0;
    m_drawnBlocks.clear();
    m_hasPrompt = false;
}

// Goes straight to Write, past the buffers, so text not yet flushed would be missing above it.
void ConsoleScreen::WriteLast(const std::string& line) {
    Write(line + (m_terminal ? "\r\n" : "\n"));
}

}  // namespace ui::console
