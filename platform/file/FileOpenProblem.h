// Why a firmware file name could not be opened, in terms a user can act on.
//
// CFile::Open only says "no" (the page keeps its one message for every
// case); this looks at the name again, without opening anything that could
// block (a FIFO is only looked at), and says what it found: nothing there,
// a folder, a FIFO, a device or a socket rather than a file, no permission
// (with the file's owner, group and mode, and who this program runs as), or
// a file larger than the wizard can send. Call it right after the failed
// open: the facts are read when asked for.
#pragma once

#include <string>

namespace platform {

struct FileOpenProblem {
    enum class Kind {
        kNone,  // it can be opened now
        kNoName,
        kMissing,
        kNotAFolder,  // a part of the path before the last is no folder
        kFolder,
        kFifo,
        kDevice,
        kSocket,
        kPermissionDenied,
        kTooLarge,
        kOther,
    };

    Kind kind = Kind::kNone;
    std::string text;  // one or two sentences

    // The largest file CFile opens: callers keep lengths in 32-bit counts.
    static constexpr long long kLargestFile = 0x7FFFFFFF;

    static FileOpenProblem Explain(const std::string& name);
};

}  // namespace platform
