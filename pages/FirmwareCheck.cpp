#include "pages/FirmwareCheck.h"

#include <vector>

#include "platform/file/CFile.h"

namespace {

bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
        sawAny = true;
        const uint8_t* data = buffer.data();
        if (!decided) {
            for (int i = 0; i < n; ++i) {
                if (Blank(data[i])) continue;
                decided = true;
                if (data[i] != ':') {
                    report.kind = Kind::kNotHex;
                    file.SeekToBegin();
                    return report;
                }
                break;
            }
        }
        hex.Feed(data, static_cast<size_t>(n));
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
