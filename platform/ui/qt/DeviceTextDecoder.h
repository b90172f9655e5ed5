// What the device sends, as text to show. The bytes are untrusted: each one
// is one Latin-1 character, nothing is ever interpreted (no markup, no escape
// sequences, no encodings that could swallow or reorder bytes). CR, LF and
// CR LF end a line, TAB stays a tab, and every other control character is
// shown in caret notation (^G for BEL, ^[ for ESC, ^? for DEL), the C1
// controls and the invisible soft hyphen as <9B>. Those stand-ins are
// reported as spans, so the view can set them apart from text that merely
// looks the same: nothing can hide, move or restyle the text around it.
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace ui::qt {

class DeviceTextDecoder {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    // Keeps the state between calls: a CR at the end of one chunk and an LF
    // at the start of the next are one line break, as they are in one chunk.
    // controls, when given, receives where the stand-ins are in the result.
    QString Decode(const char* data, size_t size, std::vector<Span>* controls = nullptr);
    // The same, added to the end of out (spans count from out's start).
    void DecodeAppend(const char* data, size_t size, QString& out, std::vector<Span>* controls);
    void Reset() { m_afterCr = false; }

private:
    bool m_afterCr = false;
};

}  // namespace ui::qt
