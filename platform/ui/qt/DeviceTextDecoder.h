// What the device sends, as text to show. The bytes are untrusted: each one
// is one Latin-1 character, nothing is ever interpreted (no markup, no escape
// sequences, no encodings that could swallow or reorder bytes). CR, LF and
// CR LF end a line, TAB stays a tab, and every other control character is
// drawn as a visible symbol, so nothing can hide, move or restyle the text
// around it.
#pragma once

#include <QString>
#include <cstddef>

namespace ui::qt {

class DeviceTextDecoder {
public:
    // Keeps the state between calls: a CR at the end of one chunk and an LF
    // at the start of the next are one line break, as they are in one chunk.
    QString Decode(const char* data, size_t size);
    void Reset() { m_afterCr = false; }

private:
    bool m_afterCr = false;
};

}  // namespace ui::qt
