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
        kEmpty,       // no byte at all: nothing to flash
        kBlank,       // nothing but spaces, tabs and line ends: nothing to flash either
        kNotHex,      // sent unchanged, unexamined
        kHex,         // see hex.ok
        kUnreadable,  // a read failed: readError
    };

    struct Report {
        Kind kind = Kind::kEmpty;
        int64_t size = 0;
        IntelHexCheck::Result hex;  // kHex only
        std::string readError;

        bool NothingToFlash() const { return kind == Kind::kEmpty || kind == Kind::kBlank; }
        bool Damaged() const { return kind == Kind::kHex && !hex.ok; }
    };

    static constexpr unsigned kReadBytes = 64 * 1024;

    // Reads the open file from its start; leaves its position at the start.
    static Report Examine(platform::CFile& file);
};
