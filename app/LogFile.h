// Writes the session log where --log asked for it. A regular file (or none
// yet) is replaced whole or not at all: the log goes to a file beside it,
// which is renamed over it, so a reader of FILE sees the old log or the new
// one, never half of one. Anything else (a terminal, /dev/null, a FIFO,
// /dev/stdout) is written to as it is and never replaced, and "-" is
// standard output. A link is followed: the link stays, its file gets the log.
#pragma once

#include <string>

class SessionRecord;

class LogFile {
public:
    // False and *error set when the log was not written whole.
    static bool Write(const std::string& path, const SessionRecord& record, std::string* error);
};
