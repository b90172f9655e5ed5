// The device-byte decoder on any bytes, cut into reads by the input itself.
// Whatever comes and however it is cut: the text and its stand-in spans are
// those of one call; every byte is accounted for in order (printable bytes
// and tabs as themselves, each control as its one stand-in, CR, LF and
// CR LF as one break each), so nothing is lost, added or moved; and the
// console's form of it is printable ASCII and line breaks only, the same
// for any cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/DeviceText.h"
#include "platform/ui/console/TerminalText.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::abort();
}

bool Printable(unsigned char b) { return (b >= 0x20 && b < 0x7F) || (b >= 0xA0 && b != 0xAD); }

// The bytes back from the text and its spans; a break stands for CR.
std::string Undo(const std::string& text, const std::vector<ui::DeviceText::Span>& spans) {
    std::string bytes;
    size_t next = 0;
    for (size_t i = 0; i < text.size();) {
        if (next < spans.size() && spans[next].start == i) {
            const size_t end = i + spans[next].length;
            Check(end <= text.size());
            while (i < end) {
                if (text[i] == '^') {
                    Check(i + 1 < end);
                    bytes += static_cast<char>(text[i + 1] ^ 0x40);
                    i += 2;
                } else {
                    Check(text[i] == '<' && i + 3 < end && text[i + 3] == '>');
                    bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
                    i += 4;
                }
            }
            ++next;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        Check(c == '\n' || c == '\t' || Printable(c));
        bytes += c == '\n' ? '\r' : text[i];
        ++i;
    }
    Check(next == spans.size());
    return bytes;
}

// The input as Undo gives it back: each LF not right after a CR is a CR,
// each LF right after one is gone.
std::string Expected(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && i > 0 && in[i - 1] == '\r') continue;
        out += in[i] == '\n' ? '\r' : in[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<ui::DeviceText::Span> wholeSpans;
    std::string whole;
    ui::DeviceText().DecodeAppend(body, whole, &wholeSpans);
    Check(Undo(whole, wholeSpans) == Expected(body));
    for (size_t i = 1; i < wholeSpans.size(); ++i)  // runs of stand-ins are one span
        Check(wholeSpans[i - 1].start + wholeSpans[i - 1].length < wholeSpans[i].start);
    const std::string console = ui::console::TerminalText::Of(body);
    for (const char c : console) Check(c == '\n' || (c >= 0x20 && c < 0x7F));

    // The same bytes cut into reads of 1 to 16 bytes, chosen by the input.
    ui::DeviceText cut;
    ui::console::TerminalText cutConsole;
    std::string text, consoleText;
    std::vector<ui::DeviceText::Span> spans;
    uint32_t choice = data[0];
    for (size_t at = 0; at < body.size();) {
        const size_t n = std::min<size_t>(1 + choice % 16, body.size() - at);
        cut.DecodeAppend(body.substr(at, n), text, &spans);
        cutConsole.Feed(body.substr(at, n), consoleText);
        choice = choice * 1103515245u + 12345u + static_cast<unsigned char>(body[at]);
        choice >>= 3;
        at += n;
    }
    Check(text == whole);
    Check(spans.size() == wholeSpans.size());
    for (size_t i = 0; i < spans.size(); ++i)
        Check(spans[i].start == wholeSpans[i].start && spans[i].length == wholeSpans[i].length);
    Check(consoleText == console);
    return 0;
}
