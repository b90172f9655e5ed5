// velkor-flash --check FILE: the file page's check of a firmware file, on
// the command line, for a user about to carry the modem to the desk and a
// script checking a build before release. The file is opened and read as
// the file page opens and reads it (CFile, FirmwareCheck), and the verdict
// is the page's own (FirmwareCheck::VerdictOf): exit 0 for a file the
// wizard would send without asking, 8 for one it would refuse or ask about.
//
// For a person: one fact a line (file, kind, size with pieces and upload
// time, SHA-256, verdict). For a script (--json): one JSON object, with the
// Intel HEX figures as numbers.
#pragma once

#include <string>

class CheckCommand {
public:
    // The exit status; the report goes to standard output.
    static int Run(const std::string& file, bool json);
    // The report itself, and the status it gives in *status.
    static std::string Report(const std::string& file, bool json, int* status);
};
