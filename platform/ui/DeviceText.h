// What the device sends, as text to show: one decoder for every front end,
// so the window, the Windows edit box and the console show the same bytes
// the same way and a log reads alike whichever of them showed it.
//
// Principles of operation:
//  - The bytes are untrusted. Each one is one Latin-1 character and nothing
//    is ever interpreted: no markup, no escape sequences, no encodings that
//    could swallow or reorder bytes.
//  - CR, LF and CR LF each end a line ("\n" in the result); LF CR is two.
//    A lone CR is a break rather than a return to the start of the line, so
//    a device cannot overwrite what it said before.
//  - TAB stays a tab; laying it out is the front end's business.
//  - Every other control character is shown in caret notation (^G for BEL,
//    ^[ for ESC, ^@ for NUL, ^? for DEL), the C1 controls and the invisible
//    soft hyphen as <9B>. Those stand-ins can be reported as spans, so a
//    view can set them apart from text that merely looks the same.
//  - The result is Latin-1, one character a byte: "\n", "\t", 0x20-0x7E and
//    0xA0-0xFF but the soft hyphen. A front end turns that into its own
//    string type, line breaks and encoding.
//  - The state (a CR waiting for its LF) carries across calls, so however
//    the reads cut the bytes the text is the same as for one call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class DeviceText {
public:
    struct Span {
        size_t start = 0;
        size_t length = 0;
    };

    // Appends the text of bytes to out. standIns, when given, receives where
    // the stand-ins are, counted from out's start; a run of them is one span.
    void DecodeAppend(std::string_view bytes, std::string& out,
                      std::vector<Span>* standIns = nullptr);
    void Reset() { m_afterCr = false; }

    // One piece of bytes at once, from a fresh state.
    static std::string Of(std::string_view bytes);

private:
    bool m_afterCr = false;
};

}  // namespace ui
