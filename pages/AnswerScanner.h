// Recognises the device's answers in the stream of its bytes: one scanner
// for one wait, fed the bytes the wait takes, oldest first.
//
// Principles of operation:
//  - The pattern text holds up to ten alternatives separated by "|" (what
//    stands behind the tenth is ignored; an empty alternative keeps its
//    number and never matches). Each is looked for as a substring of the
//    stream: whatever precedes it, however many of its first letters came
//    twice ("EERROR", "NN)"), it is recognised at its last byte.
//  - The first alternative whose last byte comes first wins; when one byte
//    completes several, the lowest number. Nothing of an answer can straddle
//    a 0 byte the device sent: no alternative holds one.
//  - Each alternative keeps how much of it the latest bytes spell (its
//    longest prefix they end with), stepped on by its failure table, so a
//    byte costs a few comparisons whatever the stream holds. While no
//    alternative is under way a byte that starts none is passed over at once.
//  - Partial() is the beginning of an answer the stream ends with: what a
//    wait the limit cut through gives back for the next wait to read again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class AnswerScanner {
public:
    static constexpr int kMaxAlternatives = 10;

    explicit AnswerScanner(const char* pattern);

    // Takes the next byte: the number (1 to 10) of the alternative it
    // completes, 0 when none. After an answer the scan begins afresh, as the
    // next wait's would.
    int Feed(uint8_t c) {
        if (m_idle && !m_starts[c]) return 0;
        return Step(c);
    }
    // The last bytes fed that begin an alternative without completing it,
    // the longest such; empty when none.
    std::string Partial() const;

    int Count() const { return static_cast<int>(m_alternatives.size()); }
    size_t Longest() const { return m_longest; }

private:
    struct Alternative {
        std::string text;
        std::vector<int32_t> failure;  // longest proper border of each prefix
        int32_t state = 0;             // prefix of text the stream ends with
    };

    int Step(uint8_t c);
    void Reset();

    std::vector<Alternative> m_alternatives;
    std::array<bool, 256> m_starts{};  // first bytes of the alternatives
    size_t m_longest = 0;
    bool m_idle = true;    // no alternative under way
    std::string m_recent;  // the bytes fed since the last idle moment
};
