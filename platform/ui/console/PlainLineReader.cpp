/*
 * Gathers bytes until a newline and hands each finished line to onLine, with std::nullopt for the
 * end of input. An unfinished line waits in m_partial for the next call. ReadAvailable returns
 * true while more may come, and false from then on once m_gone is set.
 */
#include "platform/ui/console/PlainLineReader.h"

#include "platform/ui/console/ConsoleIo.h"
#include "platform/ui/console/FdWrite.h"

namespace ui::console {

PlainLineReader::PlainLineReader(int inFd, int outFd, bool showPrompt)
    : m_in(inFd), m_out(outFd), m_showPrompt(showPrompt), m_terminal(ConsoleIo::IsTerminal(inFd)) {}

bool PlainLineReader::ReadAvailable() {
    if (m_gone) return false;
    // A bounded helping per call: a fast pipe must not starve the queue.
    for (int round = 0; round < 16; ++round) {
        const ConsoleIo::InputState p = ConsoleIo::PollInput(m_in);
        if (p.interrupted) continue;
        if (!p.ready) return true;
        char buf[4096];
        const long n = ConsoleIo::Read(m_in, buf, sizeof buf);
        // Interrupted or nothing there yet: not an end, so the next call tries again.
        if (n == -1) return true;
        if (n > 0) {
            for (long i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    m_partial += buf[i];
                    continue;
                }
                // Looking in m_partial rather than in buf also catches a '\r' that came with an
                // earlier read.
                if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
                std::string line;
                line.swap(m_partial);
                m_shown = false;  // the kernel echoed the line and its newline
                if (onLine) onLine(std::move(line));
            }
            continue;
        }
        // End of input. A terminal's Ctrl-D leaves the terminal there.
        const bool hungUp = n < 0 || p.hungUp;
        // A last line without a newline is still delivered, ahead of the std::nullopt.
        if (!m_partial.empty()) {
            std::string line;
            line.swap(m_partial);
            if (onLine) onLine(std::move(line));
        }
        if (m_terminal && !hungUp) {
            if (onLine) onLine(std::nullopt);
            return true;
        }
        m_gone = true;
        if (onLine) onLine(std::nullopt);
        return false;
    }
    return true;
}

void PlainLineReader::Hide() {
    // Without a prompt on the screen, erasing the row could wipe other output.
    if (!m_showPrompt || !m_shown) return;
    WriteAll(m_out, "\r\x1b[K");
    m_shown = false;
}

void PlainLineReader::Show() {
    if (!m_showPrompt) return;
    WriteAll(m_out, m_prompt);
    m_shown = true;
}

}  // namespace ui::console
