#include "platform/ui/console/PlainLineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ui/console/FdWrite.h"

namespace ui::console {

PlainLineReader::PlainLineReader(int inFd, int outFd, bool showPrompt)
    : m_in(inFd), m_out(outFd), m_showPrompt(showPrompt), m_terminal(::isatty(inFd) == 1) {}

bool PlainLineReader::ReadAvailable() {
    if (m_gone) return false;
    // A bounded helping per call: a fast pipe must not starve the queue.
    for (int round = 0; round < 16; ++round) {
        pollfd p{m_in, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return true;
        char buf[4096];
        ssize_t n = ::read(m_in, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    m_partial += buf[i];
                    continue;
                }
                if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
                std::string line;
                line.swap(m_partial);
                m_shown = false;  // the kernel echoed the line and its newline
                if (onLine) onLine(std::move(line));
            }
            continue;
        }
        // End of input. A terminal's Ctrl-D leaves the terminal there.
        const bool hungUp = n < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL));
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
