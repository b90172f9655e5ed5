#include "platform/ui/console/ReadlineEditor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ui/console/FdWrite.h"

#ifdef VF_CONSOLE_HAVE_READLINE
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace ui::console {

#ifdef VF_CONSOLE_HAVE_READLINE

namespace {

ReadlineEditor* g_active = nullptr;

// Columns a typed line takes: one per character, UTF-8 continuation bytes
// taking none (wide characters are rare in file names and count one).
size_t Columns(const char* text, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

void LineHandler(char* line) {
    if (g_active)
        g_active->OnLine(line);
    else
        std::free(line);
}

char** Complete(const char* /*text*/, int /*start*/, int /*end*/) {
    if (!g_active || !g_active->FileCompletion()) rl_attempted_completion_over = 1;
    return nullptr;  // readline's own file name completion, where it is wanted
}

void DisplayMatches(char** matches, int count, int /*longest*/) {
    if (g_active) g_active->OnMatches(matches, count);
}

}  // namespace

bool ReadlineEditor::Available() { return true; }

ReadlineEditor::ReadlineEditor(int inFd, int outFd) : m_in(inFd), m_out(outFd) {
    // Our own copies: closing readline's streams must not close the caller's fds.
    int in = ::dup(inFd);
    int out = ::dup(outFd);
    m_inFile = in >= 0 ? ::fdopen(in, "r") : nullptr;
    m_outFile = out >= 0 ? ::fdopen(out, "w") : nullptr;
}

ReadlineEditor::~ReadlineEditor() {
    Close();
    for (auto& [name, saved] : m_histories) {
        if (!saved) continue;
        HISTORY_STATE* current = history_get_history_state();
        history_set_history_state(static_cast<HISTORY_STATE*>(saved));
        clear_history();
        std::free(history_list());
        history_set_history_state(current);
        std::free(current);
        std::free(saved);
    }
    if (m_inFile) std::fclose(m_inFile);
    if (m_outFile) std::fclose(m_outFile);
}

void ReadlineEditor::Start() {
    if (m_started || !m_inFile || !m_outFile) return;
    g_active = this;
    rl_instream = m_inFile;
    rl_outstream = m_outFile;
    rl_readline_name = "velkor-flash";
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_change_environment = 0;
    rl_attempted_completion_function = &Complete;
    rl_completion_display_matches_hook = &DisplayMatches;
    // The whole line is one file name: spaces in it are part of the name.
    rl_completer_word_break_characters = "";
    rl_basic_word_break_characters = "";
    stifle_history(100);
    rl_callback_handler_install(m_prompt.c_str(), &LineHandler);
    m_started = true;
    m_shown = true;
}

bool ReadlineEditor::ReadAvailable() {
    if (m_gone) return false;
    Start();
    for (int round = 0; round < 4096 && m_started; ++round) {
        pollfd p{m_in, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The terminal went away (the SSH session dropped).
            m_gone = true;
            m_lines.push_back(std::nullopt);
            break;
        }
        rl_callback_read_char();
    }
    // Handed on outside readline's own call, which may still be on the stack above.
    while (!m_lines.empty()) {
        std::optional<std::string> line = std::move(m_lines.front());
        m_lines.pop_front();
        if (onLine) onLine(std::move(line));
    }
    return !m_gone;
}

void ReadlineEditor::OnLine(char* line) {
    if (!line) {
        // Ctrl-D on an empty line: readline left the prompt as it was.
        m_lines.push_back(std::nullopt);
        return;
    }
    // Readline has moved below the accepted line; take that line off again.
    int rows = 0, cols = 0;
    rl_get_screen_size(&rows, &cols);
    const size_t used = m_prompt.size() + Columns(line, std::strlen(line));
    const size_t width = cols > 0 ? static_cast<size_t>(cols) : 80;
    // A line that fills its last row exactly leaves the terminal waiting to
    // wrap; the Enter's line feed then goes one row down, like any other.
    const size_t lineRows = std::max<size_t>(1, (used + width - 1) / width);
    std::fflush(m_outFile);
    WriteAll(m_out, "\x1b[" + std::to_string(lineRows) + "A\r\x1b[J");
    if (*line) add_history(line);
    m_lines.push_back(std::string(line));
    std::free(line);
}

void ReadlineEditor::OnMatches(char** matches, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const char* m = matches[i];
        const char* slash = std::strrchr(m, '/');
        // The name within its folder, as a shell lists it.
        text += "  ";
        text += slash && slash[1] ? slash + 1 : m;
        text += '\n';
    }
    if (onListing) onListing(text);
}

void ReadlineEditor::SetPrompt(const std::string& prompt) { m_prompt = prompt; }

void ReadlineEditor::SetInput(const std::string& text) { m_pendingInput = text; }

void ReadlineEditor::SetFileCompletion(bool on) { m_fileCompletion = on; }

void ReadlineEditor::Hide() {
    if (!m_started || !m_shown) return;
    m_saved.assign(rl_line_buffer, static_cast<size_t>(rl_end));
    m_savedPoint = rl_point;
    rl_set_prompt("");
    rl_replace_line("", 0);
    rl_redisplay();
    std::fflush(m_outFile);
    m_shown = false;
}

void ReadlineEditor::Show() {
    if (m_gone) return;
    if (!m_started) {
        Start();
        if (!m_started) return;
        m_shown = false;
    } else if (m_shown) {
        Hide();
    }
    if (m_pendingInput) {
        m_saved = *m_pendingInput;
        m_savedPoint = static_cast<int>(m_saved.size());
        m_pendingInput.reset();
    }
    rl_set_prompt(m_prompt.c_str());
    rl_replace_line(m_saved.c_str(), 0);
    rl_point = std::min(m_savedPoint, rl_end);
    rl_on_new_line();
    rl_redisplay();
    std::fflush(m_outFile);
    m_shown = true;
}

void ReadlineEditor::Forget() {
    if (!m_started || !m_shown) return;
    m_saved.assign(rl_line_buffer, static_cast<size_t>(rl_end));
    m_savedPoint = rl_point;
    m_shown = false;
}

int ReadlineEditor::CursorColumn() const {
    if (!m_started || !m_shown) return 0;
    return static_cast<int>(m_prompt.size() +
                            Columns(rl_line_buffer, static_cast<size_t>(std::max(rl_point, 0))));
}

void ReadlineEditor::Resize(int columns) {
    if (!m_started) return;
    // Not rl_resize_terminal(): it redraws the line where it was before the
    // terminal re-wrapped it. The screen erases and the next Show() draws.
    winsize ws{};
    const int rows = ::ioctl(m_out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 ? ws.ws_row : 24;
    rl_set_screen_size(rows, columns);
}

void ReadlineEditor::UseHistory(const std::string& name) {
    if (name == m_history) return;
    // readline has one history; each kind of input gets its own by swapping them.
    m_histories[m_history] = history_get_history_state();
    auto it = m_histories.find(name);
    if (it != m_histories.end() && it->second) {
        auto* state = static_cast<HISTORY_STATE*>(it->second);
        history_set_history_state(state);
        std::free(state);
        m_histories.erase(it);
    } else {
        // A fresh, empty history (the entries of the one left stay in its state).
        HISTORY_STATE empty{};
        history_set_history_state(&empty);
        stifle_history(100);
    }
    using_history();  // Up starts from the newest line of this history
    m_history = name;
}

void ReadlineEditor::Close() {
    if (!m_started) return;
    Hide();
    rl_callback_handler_remove();
    std::fflush(m_outFile);
    m_started = false;
    if (g_active == this) g_active = nullptr;
}

#else  // without readline: never chosen (Available() is false)

bool ReadlineEditor::Available() { return false; }
ReadlineEditor::ReadlineEditor(int inFd, int outFd) : m_in(inFd), m_out(outFd) {}
ReadlineEditor::~ReadlineEditor() = default;
void ReadlineEditor::Start() {}
bool ReadlineEditor::ReadAvailable() { return false; }
void ReadlineEditor::OnLine(char*) {}
void ReadlineEditor::OnMatches(char**, int) {}
void ReadlineEditor::SetPrompt(const std::string& prompt) { m_prompt = prompt; }
void ReadlineEditor::SetInput(const std::string&) {}
void ReadlineEditor::SetFileCompletion(bool on) { m_fileCompletion = on; }
void ReadlineEditor::Hide() {}
void ReadlineEditor::Show() {}
void ReadlineEditor::Forget() {}
int ReadlineEditor::CursorColumn() const { return 0; }
void ReadlineEditor::Resize(int) {}
void ReadlineEditor::UseHistory(const std::string&) {}
void ReadlineEditor::Close() {}

#endif

}  // namespace ui::console
