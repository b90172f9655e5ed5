// The prompt row on a terminal, with readline: line editing, history, and
// file name completion for the file name prompts.
//
// Principles of operation:
//  - Readline runs in its callback mode: ReadAvailable() feeds it the bytes
//    that are waiting, one rl_callback_read_char() each, and never blocks, so
//    the window layer's queue keeps moving while the user types.
//  - Readline keeps the terminal's signal keys (ISIG): Ctrl-C stays a SIGINT
//    for the wizard's Cancel. It installs no signal handlers of its own and
//    leaves LINES and COLUMNS alone.
//  - An accepted line is taken off the screen at once: what it did shows in
//    the page above, and the prompt comes back on the same row.
//  - Readline is one per process; so is this editor (Available() tells
//    whether this build has it).
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/console/LineEditor.h"

namespace ui::console {

class ReadlineEditor final : public LineEditor {
public:
    ReadlineEditor(int inFd, int outFd);
    ~ReadlineEditor() override;

    static bool Available();

    bool ReadAvailable() override;
    void SetPrompt(const std::string& prompt) override;
    void SetInput(const std::string& text) override;
    void SetFileCompletion(bool on) override;
    void Hide() override;
    void Show() override;
    void Forget() override;
    int CursorColumn() const override;
    void Resize(int columns) override;
    void UseHistory(const std::string& name) override;
    void Close() override;

    // Called back by readline.
    void OnLine(char* line);
    void OnMatches(char** matches, int count);
    bool FileCompletion() const { return m_fileCompletion; }

private:
    void Start();

    int m_in;
    int m_out;
    FILE* m_inFile = nullptr;
    FILE* m_outFile = nullptr;
    bool m_started = false;
    bool m_shown = false;
    bool m_gone = false;
    bool m_fileCompletion = false;
    std::string m_prompt;
    std::string m_saved;  // the line being typed while the prompt is hidden
    int m_savedPoint = 0;
    std::optional<std::string> m_pendingInput;
    std::string m_history;                     // the name of the history in use
    std::map<std::string, void*> m_histories;  // the others, as readline keeps them
    std::deque<std::optional<std::string>> m_lines;
};

}  // namespace ui::console
