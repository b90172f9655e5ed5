// Lines from a pipe, a file or a terminal in its normal (canonical) mode: the
// kernel does the editing, we split at '\n' and drop a '\r' before it.
#pragma once

#include <string>

#include "platform/ui/console/LineEditor.h"

namespace ui::console {

class PlainLineReader final : public LineEditor {
public:
    // outFd / showPrompt: a terminal on both ends without readline shows the
    // prompt itself; otherwise nothing is drawn.
    PlainLineReader(int inFd, int outFd, bool showPrompt);

    bool ReadAvailable() override;
    void SetPrompt(const std::string& prompt) override { m_prompt = prompt; }
    void SetInput(const std::string&) override {}
    void SetFileCompletion(bool) override {}
    void Hide() override;
    void Show() override;
    void Forget() override { m_shown = false; }
    int CursorColumn() const override { return m_shown ? static_cast<int>(m_prompt.size()) : 0; }
    void Close() override {}

private:
    int m_in;
    int m_out;
    bool m_showPrompt;
    bool m_terminal;
    bool m_gone = false;
    bool m_shown = false;
    std::string m_prompt;
    std::string m_partial;
};

}  // namespace ui::console
