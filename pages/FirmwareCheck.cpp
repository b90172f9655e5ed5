#include "pages/FirmwareCheck.h"

#include <algorithm>
#include <vector>

#include "platform/file/CFile.h"

namespace {

bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// A byte no text holds: a control other than tab and the line ends, DEL, or
// a byte above 7F (a HEX file is ASCII).
bool Binary(uint8_t c) { return (c < 0x20 && !Blank(c) && c != 0x1A) || c >= 0x7F; }

// The first line of what begins with ':' at `from`: Intel HEX damaged in its
// text is still Intel HEX (its check says what is wrong), but a first line
// with bytes no text holds is a binary image that happens to begin with ':'.
bool FirstLineIsText(const uint8_t* data, int size, int from) {
    for (int i = from; i < size && data[i] != '\n'; ++i)
        if (Binary(data[i])) return false;
    return true;
}

}  // namespace

FirmwareCheck::Report FirmwareCheck::Examine(platform::CFile& file) {
    Report report;
    report.size = file.GetLength();
    std::vector<uint8_t> buffer(kReadBytes);
    IntelHexCheck hex;
    bool decided = false;  // a byte that is not blank has been seen
    bool sawAny = false;
    for (;;) {
        const int n = file.Read(buffer.data(), kReadBytes);
        if (n < 0) {
            report.kind = Kind::kUnreadable;
            report.readError = file.LastErrorText();
            file.SeekToBegin();
            return report;
        }
        if (n == 0) break;
        const uint8_t* data = buffer.data();
        int skip = 0;
        if (!sawAny && n >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, data)) {
            // The mark is not fed to the check, which is told of it instead.
            skip = 3;
            hex.NoteByteOrderMark();
        }
        sawAny = true;
        if (!decided) {
            for (int i = skip; i < n; ++i) {
                if (Blank(data[i])) continue;
                decided = true;
                if (data[i] != ':' || !FirstLineIsText(data, n, i)) {
                    report.kind = Kind::kNotHex;
                    file.SeekToBegin();
                    return report;
                }
                break;
            }
        }
        hex.Feed(data + skip, static_cast<size_t>(n - skip));
        if (hex.Faulted()) break;
    }
    if (!file.SeekToBegin()) {
        report.kind = Kind::kUnreadable;
        report.readError = file.LastErrorText();
        return report;
    }
    if (!decided) {
        report.kind = sawAny ? Kind::kBlank : Kind::kEmpty;
        return report;
    }
    report.kind = Kind::kHex;
    report.hex = hex.Finish();
    return report;
}
