// What the file page's Next finds in the firmware file it has just opened:
// nothing at all, only blank lines, Intel HEX (checked record by record, see
// IntelHexCheck), or something else (a .dbg file, a binary image), which is
// sent as it is.
//
// The file is read once, from its start, in pieces of kReadBytes, and its
// position is put back at the start for the upload. A file whose first byte
// that is not blank is no ':', or whose first line holds bytes no text has
// (a binary image that happens to begin with ':'), is not Intel HEX: it is
// recognised from its first piece and not read any further, however large
// it is. A UTF-8 byte-order mark before the first record is looked past, and
// the check then refuses the file for it (see IntelHexCheck).
//
// What is checked has to be what the upload sends, and the upload sends the
// size the file reports. So the bytes read are counted against that size: a
// file that gives more bytes than its size says (those the system makes up
// as they are read, under /proc, whose size reads 0), or that ends before
// it, is refused (kSizeMismatch) rather than sent as a different number of
// bytes, 0 among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/IntelHexCheck.h"

namespace platform {
class CFile;
}

class FirmwareCheck {
public:
    enum class Kind {
        kEmpty,         // no byte at all: nothing to flash
        kBlank,         // nothing but spaces, tabs and line ends: nothing to flash either
        kNotHex,        // sent unchanged, unexamined
        kHex,           // see hex.ok
        kUnreadable,    // a read failed: readError
        kSizeMismatch,  // its bytes are not as many as its size says: readError
    };

    // What the file page does with a file: sends it without a word, asks
    // first (damaged Intel HEX, or no Intel HEX under a .hex name), or
    // refuses it (nothing to flash, or nothing it could send as checked).
    enum class Verdict { kSend, kAsk, kRefuse };

    struct Report {
        Kind kind = Kind::kEmpty;
        int64_t size = 0;
        IntelHexCheck::Result hex;  // kHex only
        std::string readError;

        bool NothingToFlash() const { return kind == Kind::kEmpty || kind == Kind::kBlank; }
        bool Damaged() const { return kind == Kind::kHex && !hex.ok; }
    };

    static constexpr unsigned kReadBytes = 64 * 1024;
    // What the page asks about for a file named *.hex that is no Intel HEX.
    static constexpr const char* kNotHexFault =
        "its name ends in .hex, but it is not Intel HEX (a picture, random bytes or text?)";

    // Reads the open file from its start; leaves its position at the start.
    static Report Examine(platform::CFile& file);

    // The page's verdict on a file named `name` that Examine reported on;
    // *fault says what the page would ask about or refuse it for.
    static Verdict VerdictOf(const Report& report, const std::string& name,
                             std::string* fault = nullptr);
    // "fw.HEX": a name that promises Intel HEX.
    static bool NamedHex(const std::string& name);
};
