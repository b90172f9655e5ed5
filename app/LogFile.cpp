/*
 * Carries a session record to the place the user named. Open chooses the mode that Follow and
 * Finish go by, and opens m_out for everything but standard output. In kReplace, Follow hooks two
 * callbacks into the record that feed m_out, and Finish then either completes that file or writes
 * a second one before renaming. CreatePartial changes m_out and m_partialName together, so the
 * name belongs to the file being written.
 */
#include "app/LogFile.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "pages/LogTarget.h"
#include "pages/SessionRecord.h"
#include "platform/file/FileFacts.h"

namespace {

namespace fs = std::filesystem;

// The system's own links (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are
// written to whatever they lead to, as it is: standard output sent to a
// file is added to where it stands, never replaced.
bool SystemLink(const std::string& name) {
    // The error code is there to keep the call from throwing; a name that cannot be looked up is
    // simply no link. A device that is not a link, such as a serial port, gives false and is
    // judged by its kind in Open.
    std::error_code ec;
    return (name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0) &&
           fs::is_symlink(fs::symlink_status(name, ec));
}

bool WriteWhole(platform::OutputFile& out, const SessionRecord& record) {
    return record.WriteTo(
        [&out](const char* bytes, size_t count) { return out.Write(bytes, count); });
}

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    // The text that stays when the local time cannot be had. The stamp counts whole seconds, so
    // two logs can get the same one; KeepInSpareFolder numbers its names for that.
    char text[32] = "log";
    if (const std::tm* t = std::localtime(&now))
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", t);
    return text;
}

}  // namespace

LogFile::~LogFile() {
    // The callbacks hold this object's address, so they are taken out before it goes. The record
    // followed must therefore live at least as long as this object.
    if (m_followed) m_followed->Follow({});
}

bool LogFile::Open(const std::string& name, const std::string& firmware, std::string* why) {
    // Reset first, so that an Open that fails leaves IsOpen false and Finish with nothing to do.
    m_mode = Mode::kNone;
    m_name = name;
    if (name == "-") {
        m_mode = Mode::kStandardOutput;
        return true;
    }
    if (std::string refusal = LogTarget::Refusal(name, firmware); !refusal.empty()) {
        *why = refusal;
        return false;
    }
    using Kind = platform::FileFacts::Kind;
    const platform::FileFacts facts = platform::FileFacts::Of(name);
    // A system link is written directly even when it leads to a regular file; everything else that
    // is neither regular nor missing goes the same way.
    const bool replace =
        !SystemLink(name) && (facts.kind == Kind::kRegular || facts.kind == Kind::kMissing);
    if (!replace) {
        if (!m_out.OpenExisting(name)) {
            if (m_out.LastFailure() == platform::OutputFile::Failure::kNoReader)
                *why = facts.kind == Kind::kFifo
                           ? "it is a FIFO nobody is reading: start its reader first (the wizard "
                             "does not wait for one)."
                           : "nobody is reading it.";
            else
                *why = "it cannot be opened for writing: " + m_out.LastErrorText() + ".";
            return false;
        }
        m_mode = Mode::kDirect;
        return true;
    }
    // A link is followed, so the link stays and its file gets the log.
    fs::path target(name);
    std::error_code ec;
    // A rename onto the link would replace the link itself, so the target becomes what it leads
    // to. weakly_canonical also resolves a path whose last part does not exist yet; if it fails,
    // the name stays as given.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    m_target = target.string();
    std::string error;
    // Made now and not at the end, since creating a file is the real test of whether the folder
    // takes one.
    if (!CreatePartial(&error)) {
        *why = "no file can be made in its folder " +
               SessionRecord::Visible(platform::FileFacts::FolderOf(m_target)) + ": " + error + ".";
        return false;
    }
    m_mode = Mode::kReplace;
    return true;
}

bool LogFile::CreatePartial(std::string* error) {
    // Tries ".partial", then ".partial-2" up to ".partial-100". Only a name already taken leads to
    // the next one; any other failure would repeat, so it ends the search. m_partialName changes
    // only on success, which FinishReplacing relies on.
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate =
            m_target + kPartialSuffix + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (m_out.Create(candidate)) {
            m_partialName = candidate;
            return true;
        }
        if (m_out.LastFailure() != platform::OutputFile::Failure::kExists) break;
    }
    *error = m_out.LastErrorText();
    return false;
}

void LogFile::Follow(SessionRecord& record) {
    if (m_mode != Mode::kReplace) return;
    m_followed = &record;
    // The first callback takes a header, the second the bytes after it. A failure sticks:
    // m_streamFailed stops later headers from truncating and restarting the file, and Finish then
    // writes the log whole elsewhere.
    record.Follow(SessionRecord::Follower{[this](const std::string& header) {
                                              // A record begun again starts the file again, as it
                                              // starts its own.
                                              m_streamed = !m_streamFailed && m_out.Truncate() &&
                                                           m_out.Write(header);
                                              m_streamFailed = !m_streamed;
                                              m_streamedHeader = header;
                                          },
                                          [this](const char* bytes, size_t count) {
                                              // Bytes are turned away until a header has gone out,
                                              // so the file never starts in the middle of a
                                              // record.
                                              if (!m_streamed || m_streamFailed) return false;
                                              m_streamFailed = !m_out.Write(bytes, count);
                                              return !m_streamFailed;
                                          }});
}

bool LogFile::Finish(const SessionRecord& record, std::string* error, std::string* note) {
    switch (m_mode) {
        case Mode::kNone:
            return true;
        case Mode::kStandardOutput: {
            // The flush is part of the result, because stdout is buffered and a full disk may show
            // only there.
            const bool ok = record.WriteTo([](const char* bytes, size_t count) {
                return std::fwrite(bytes, 1, count, stdout) == count;
            }) && std::fflush(stdout) == 0;
            if (!ok) *error = "cannot write to standard output";
            return ok;
        }
        case Mode::kDirect: {
            const bool ok = WriteWhole(m_out, record);
            if (!ok)
                *error =
                    "cannot write " + SessionRecord::Visible(m_name) + ": " + m_out.LastErrorText();
            m_out.Close();
            return ok;
        }
        case Mode::kReplace:
            break;
    }
    return FinishReplacing(record, error, note);
}

bool LogFile::FinishReplacing(const SessionRecord& record, std::string* error, std::string* note) {
    using Kind = platform::FileFacts::Kind;
    // Kept before CreatePartial can replace m_partialName. From here on, written != streamed means
    // that a second partial file was made.
    const std::string streamed = m_partialName;
    bool ok = false;
    if (m_streamed && !m_streamFailed && m_streamedHeader == record.Header()) {
        // The bytes are already in the file, so only the closing lines are missing. Sync comes
        // before the rename, so that the target's name is not given to data still on its way to
        // the disk.
        ok = m_out.Write(record.Closing()) && m_out.Sync();
    } else if (CreatePartial(error)) {
        // The header changed, or nothing went out: a second partial file
        // gets the whole log, and the first goes once it has its place.
        ok = WriteWhole(m_out, record) && m_out.Sync();
    }
    // Taken before Close, while it still tells of the write or sync that failed.
    const std::string failure = m_out.LastErrorText();
    m_out.Close();
    const std::string written = m_partialName;
    // The folder went during the session: what was written went with it.
    const platform::FileFacts there = platform::FileFacts::Of(written);
    // The file is looked up by name even when the writes went well: an open file can take bytes
    // after its folder entry is gone, and then there is nothing to rename.
    if (!ok || there.kind != Kind::kRegular) {
        // Only the second file is removed; the streamed one stays with what it received.
        if (written != streamed) platform::OutputFile::Remove(written);
        const std::string why = there.kind == Kind::kNoFolder || there.kind == Kind::kMissing
                                    ? "its folder is gone"
                                    : failure;
        // *error may already hold text from CreatePartial even if the spare copy succeeds, so the
        // caller has to go by the returned value.
        return KeepInSpareFolder(record, why, error, note);
    }
    // A firmware file chosen on the file page under the log's name keeps
    // its bytes: the log stays beside it.
    if (const std::string refusal = LogTarget::Refusal(m_target, record.GetFacts().filePath);
        !refusal.empty()) {
        if (written != streamed) platform::OutputFile::Remove(streamed);
        *note = "the log was not put at " + SessionRecord::Visible(m_target) + " (" + refusal +
                "); it is in " + SessionRecord::Visible(written);
        return true;
    }
    std::string renameError;
    // A failed rename still returns true: the log is complete under its partial name, and *note
    // says so.
    if (!platform::OutputFile::Rename(written, m_target, &renameError)) {
        if (written != streamed) platform::OutputFile::Remove(streamed);
        *note = "the log could not take the place of " + SessionRecord::Visible(m_target) + " (" +
                renameError + "); it is in " + SessionRecord::Visible(written);
        return true;
    }
    // Removed last, so the streamed copy exists until the new log has its place. When the streamed
    // file itself was renamed, the names are equal and nothing is left to remove.
    if (written != streamed) platform::OutputFile::Remove(streamed);
    return true;
}

bool LogFile::KeepInSpareFolder(const SessionRecord& record, const std::string& why,
                                std::string* error, std::string* note) {
    const std::string base = platform::OutputFile::SpareFolder() + "/velkor-flash-" + Stamp();
    platform::OutputFile out;
    for (int n = 1; n <= 100; ++n) {
        const std::string name = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
        // Success and a hopeless failure both leave the loop here; IsOpen below tells them apart.
        if (out.Create(name)) break;
        if (out.LastFailure() != platform::OutputFile::Failure::kExists) break;
    }
    if (!out.IsOpen()) {
        *error = SessionRecord::Visible(m_target) + ": " + why + ", and no file could be made in " +
                 platform::OutputFile::SpareFolder() + ": " + out.LastErrorText();
        return false;
    }
    if (!WriteWhole(out, record) || !out.Sync()) {
        *error = SessionRecord::Visible(m_target) + ": " + why + ", and " + out.Name() +
                 " could not be written: " + out.LastErrorText();
        out.Close();
        // An incomplete copy is not left behind, as the caller is told that the log is nowhere.
        platform::OutputFile::Remove(out.Name());
        return false;
    }
    out.Close();
    *note = "the log could not go to " + SessionRecord::Visible(m_target) + " (" + why +
            "); it is kept in " + SessionRecord::Visible(out.Name());
    return true;
}
