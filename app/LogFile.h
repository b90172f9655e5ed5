// The session log --log asks for: settled before anything is sent, and
// written as the session goes.
//
// Principles of operation:
//  - Open runs when the program starts, before any port is opened: a name
//    LogTarget refuses (the firmware file, a serial port, a folder ...), a
//    folder that cannot be written and a FIFO nobody reads are found out
//    then, with the reason, not after the flash.
//  - A regular file, or a name not there yet, is written beside itself as
//    the session goes, under NAME.partial (NAME.partial-2 ... when that is
//    taken, by a killed run's leftover say): the header when the flash page
//    begins its record, then every byte as it is stored. At the end the
//    whole log takes NAME's place by a rename, so a reader of NAME sees the
//    old log or the new one, never half of one, and a program killed or
//    crashed meanwhile leaves NAME.partial with everything up to then. A
//    link is followed: the link stays, the file it leads to gets the log.
//  - At the end the log differs from what was streamed only by its closing
//    lines, which are added; if the header changed meanwhile (the digest
//    came in after the record began) the log is written whole into a
//    second partial file, which takes NAME's place instead.
//  - When NAME cannot be reached at the end (its folder was removed during
//    the session) the log is kept in the spare folder
//    (platform::OutputFile::SpareFolder), and the end says where.
//  - A FIFO or another device is opened at the start and written whole at
//    the end, as it is, never replaced; "-" is standard output, written at
//    the end (the terminal wizard has the terminal until then). A FIFO is
//    opened without waiting: one nobody reads is refused at once, and at
//    the end a reader that takes nothing for OutputFile::kStallMs loses
//    the log, with a line that says so. The program never hangs on its log.
#pragma once

#include <string>

#include "platform/file/OutputFile.h"

class SessionRecord;

class LogFile {
public:
    static constexpr const char* kPartialSuffix = ".partial";

    LogFile() = default;
    // The record followed is let go: nothing it stores later reaches here.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Settles `name` as the log's target; false with *why, a sentence about
    // it ("it is the firmware file: ..."). `firmware`: the firmware file
    // named on the command line, empty for none.
    bool Open(const std::string& name, const std::string& firmware, std::string* why);
    bool IsOpen() const { return m_mode != Mode::kNone; }

    // From now on the record's header and bytes go to the partial file as
    // they are stored (a regular target; the others wait for the end).
    void Follow(SessionRecord& record);

    // Puts the whole log in place. False with *error when it is nowhere;
    // *note says where it is when that is not where it was asked to go.
    bool Finish(const SessionRecord& record, std::string* error, std::string* note);

    // Where the log is being written as the session goes (a regular
    // target), else empty.
    const std::string& PartialName() const { return m_partialName; }

private:
    enum class Mode { kNone, kStandardOutput, kReplace, kDirect };

    bool CreatePartial(std::string* error);
    bool FinishReplacing(const SessionRecord& record, std::string* error, std::string* note);
    bool KeepInSpareFolder(const SessionRecord& record, const std::string& why, std::string* error,
                           std::string* note);

    Mode m_mode = Mode::kNone;
    std::string m_name;    // as given
    std::string m_target;  // the file a link leads to (kReplace)
    platform::OutputFile m_out;
    SessionRecord* m_followed = nullptr;
    std::string m_partialName;
    std::string m_streamedHeader;
    bool m_streamed = false;  // a record began and its header went out
    bool m_streamFailed = false;
};
