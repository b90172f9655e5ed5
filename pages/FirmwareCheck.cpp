#include "pages/FirmwareCheck.h"

#include <algorithm>
#include <cctype>
#include <string>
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

// Reads on until *read bytes make a whole first piece or the file ends
// (*atEnd); false on a read error.
bool FillFirstPiece(platform::CFile& file, std::vector<uint8_t>& buffer, int64_t* read,
                    bool* atEnd) {
    while (*read < FirmwareCheck::kReadBytes) {
        const int more = file.Read(buffer.data(), FirmwareCheck::kReadBytes);
        if (more < 0) return false;
        if (more == 0) {
            *atEnd = true;
            return true;
        }
        *read += more;
    }
    return true;
}

// `read` bytes came, of a file whose size reads `size`; atEnd: all of it.
std::string SizeFault(int64_t size, int64_t read, bool atEnd) {
    return "its size reads " + std::to_string(size) + " bytes, but reading it gives " +
           (atEnd || read < size ? "" : "at least ") + std::to_string(read) +
           ": the upload would not send what was checked";
}

// How far the reading has come: the bytes read, whether the file has ended,
// whether any byte came, and whether a byte that is not blank did.
struct Reading {
    int64_t read = 0;
    bool atEnd = false;
    bool sawAny = false;
    bool decided = false;
};

// The first byte from `from` on that is not blank; size when all are.
int FirstNotBlank(const uint8_t* data, int size, int from) {
    while (from < size && Blank(data[from])) ++from;
    return from;
}

// An examination that ends early: a read failed. The file goes back to its
// start for whatever comes next.
FirmwareCheck::Report Unreadable(platform::CFile& file, FirmwareCheck::Report report) {
    report.kind = FirmwareCheck::Kind::kUnreadable;
    report.readError = file.LastErrorText();
    file.SeekToBegin();
    return report;
}

// An examination that ends early: the file's bytes are not as many as its
// size says.
FirmwareCheck::Report SizeMismatch(platform::CFile& file, FirmwareCheck::Report report,
                                   const std::string& text) {
    report.kind = FirmwareCheck::Kind::kSizeMismatch;
    report.readError = text;
    file.SeekToBegin();
    return report;
}

// A file that is no Intel HEX is known by its first piece, and read no
// further than that: a file that ends within it has to end at its size.
FirmwareCheck::Report NotHex(platform::CFile& file, std::vector<uint8_t>& buffer,
                             FirmwareCheck::Report report, Reading reading) {
    if (!FillFirstPiece(file, buffer, &reading.read, &reading.atEnd))
        return Unreadable(file, report);
    if (reading.read > report.size || (reading.atEnd && reading.read != report.size))
        return SizeMismatch(file, report, SizeFault(report.size, reading.read, reading.atEnd));
    report.kind = FirmwareCheck::Kind::kNotHex;
    file.SeekToBegin();
    return report;
}

// The verdict once the reading has ended: at the file's end, or at the
// first fault of its Intel HEX.
FirmwareCheck::Report Concluded(platform::CFile& file, FirmwareCheck::Report report,
                                const Reading& reading, IntelHexCheck& hex) {
    using Kind = FirmwareCheck::Kind;
    if (reading.atEnd && reading.read != report.size)
        return SizeMismatch(file, report, SizeFault(report.size, reading.read, true));
    if (!file.SeekToBegin()) {
        report.kind = Kind::kUnreadable;
        report.readError = file.LastErrorText();
        return report;
    }
    if (!reading.decided) {
        report.kind = reading.sawAny ? Kind::kBlank : Kind::kEmpty;
        return report;
    }
    report.kind = Kind::kHex;
    report.hex = hex.Finish();
    return report;
}

}  // namespace

FirmwareCheck::Report FirmwareCheck::Examine(platform::CFile& file) {
    Report report;
    report.size = file.GetLength();
    std::vector<uint8_t> buffer(kReadBytes);
    IntelHexCheck hex;
    Reading reading;
    for (;;) {
        const int n = file.Read(buffer.data(), kReadBytes);
        if (n < 0) return Unreadable(file, report);
        if (n == 0) {
            reading.atEnd = true;
            break;
        }
        reading.read += n;
        if (reading.read > report.size)
            return SizeMismatch(file, report, SizeFault(report.size, reading.read, false));
        const uint8_t* data = buffer.data();
        int skip = 0;
        if (!reading.sawAny && n >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, data)) {
            // The mark is not fed to the check, which is told of it instead.
            skip = 3;
            hex.NoteByteOrderMark();
        }
        reading.sawAny = true;
        if (!reading.decided) {
            if (const int first = FirstNotBlank(data, n, skip); first < n) {
                reading.decided = true;
                if (data[first] != ':' || !FirstLineIsText(data, n, first))
                    return NotHex(file, buffer, report, reading);
            }
        }
        hex.Feed(data + skip, static_cast<size_t>(n - skip));
        if (hex.Faulted()) break;
    }
    return Concluded(file, report, reading, hex);
}

bool FirmwareCheck::NamedHex(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".hex";
}

FirmwareCheck::Verdict FirmwareCheck::VerdictOf(const Report& report, const std::string& name,
                                                std::string* fault) {
    auto say = [fault](Verdict verdict, std::string text) {
        if (fault) *fault = std::move(text);
        return verdict;
    };
    switch (report.kind) {
        case Kind::kEmpty:
            return say(Verdict::kRefuse, "it is empty: there is nothing to flash");
        case Kind::kBlank:
            return say(Verdict::kRefuse,
                       "it holds nothing but blank lines: there is nothing to flash");
        case Kind::kUnreadable:
            return say(Verdict::kRefuse, "it cannot be read: " + report.readError);
        case Kind::kSizeMismatch:
            return say(Verdict::kRefuse, report.readError);
        case Kind::kHex:
            if (!report.hex.ok) return say(Verdict::kAsk, report.hex.fault);
            return say(Verdict::kSend, "");
        case Kind::kNotHex:
            if (NamedHex(name)) return say(Verdict::kAsk, kNotHexFault);
            return say(Verdict::kSend, "");
    }
    return say(Verdict::kRefuse, "");
}
