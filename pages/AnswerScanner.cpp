/*
 * Matches several fixed texts against a byte stream at once, in the Knuth-Morris-Pratt way. The
 * constructor cuts the pattern and builds a failure table for each text. Step moves the texts'
 * states on by one byte, and Reset clears them after a match. Partial reads those states and the
 * recent bytes.
 */
#include "pages/AnswerScanner.h"

#include <algorithm>
#include <cstring>

AnswerScanner::AnswerScanner(const char* pattern) {
    const std::string text = pattern ? pattern : "";
    size_t begin = 0;
    while (static_cast<int>(m_alternatives.size()) < kMaxAlternatives) {
        const size_t bar = text.find('|', begin);
        Alternative a;
        a.text = text.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin);
        // The pattern is a C string: nothing of it stands behind a 0 byte.
        a.text.resize(std::strlen(a.text.c_str()));
        a.failure.assign(a.text.size(), 0);
        for (size_t i = 1, k = 0; i < a.text.size(); ++i) {
            while (k > 0 && a.text[i] != a.text[k]) k = static_cast<size_t>(a.failure[k - 1]);
            if (a.text[i] == a.text[k]) ++k;
            a.failure[i] = static_cast<int32_t>(k);
        }
        if (!a.text.empty()) m_starts[static_cast<uint8_t>(a.text[0])] = true;
        m_longest = std::max(m_longest, a.text.size());
        m_alternatives.push_back(std::move(a));
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }
}

int AnswerScanner::Step(uint8_t c) {
    const char ch = static_cast<char>(c);
    bool underWay = false;
    for (size_t i = 0; i < m_alternatives.size(); ++i) {
        Alternative& a = m_alternatives[i];
        if (a.text.empty()) continue;
        int32_t k = a.state;
        // A mismatch falls back to the next shorter border: with ERROR at state 1, a second E
        // drops k to 0 and then matches as 1 again. The index stays in range because a full match
        // resets its state.
        while (k > 0 && a.text[static_cast<size_t>(k)] != ch)
            k = a.failure[static_cast<size_t>(k - 1)];
        if (a.text[static_cast<size_t>(k)] == ch) ++k;
        if (static_cast<size_t>(k) == a.text.size()) {
            // Later alternatives have not seen this byte, so every state must be cleared before
            // returning.
            Reset();
            return static_cast<int>(i) + 1;
        }
        a.state = k;
        underWay = underWay || k > 0;
    }
    m_idle = !underWay;
    if (m_idle) {
        m_recent.clear();
    } else {
        // With a longest text of 6, passing 76 bytes cuts this to the last 6, still enough for
        // Partial().
        m_recent.push_back(ch);
        // Only the last Longest() bytes can still begin an answer.
        if (m_recent.size() > 2 * m_longest + 64) m_recent.erase(0, m_recent.size() - m_longest);
    }
    return 0;
}

void AnswerScanner::Reset() {
    for (Alternative& a : m_alternatives) a.state = 0;
    m_idle = true;
    m_recent.clear();
}

std::string AnswerScanner::Partial() const {
    int32_t longest = 0;
    for (const Alternative& a : m_alternatives) longest = std::max(longest, a.state);
    const auto n = std::min(static_cast<size_t>(longest), m_recent.size());
    return m_recent.substr(m_recent.size() - n);
}
