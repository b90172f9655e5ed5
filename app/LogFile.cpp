/*
 * Writes the session log to standard output, straight into a special file, or through a temporary
 * file renamed over the target. The path, and what it resolves to, decides which of the three. A
 * failure returns false with a reason in *error, which must not be null; success leaves it alone.
 */
#include "app/LogFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "pages/SessionRecord.h"

bool LogFile::Write(const std::string& path, const SessionRecord& record, std::string* error) {
    namespace fs = std::filesystem;
    // The flush pushes out buffered bytes, so a full disk shows as a failure here and not after
    // the rename.
    auto toStream = [&record](std::ostream& out) {
        return record.WriteTo([&out](const char* bytes, size_t count) {
            out.write(bytes, static_cast<std::streamsize>(count));
            return static_cast<bool>(out);
        }) && out.flush();
    };
    if (path == "-") {
        const bool ok = record.WriteTo([](const char* bytes, size_t count) {
            return std::fwrite(bytes, 1, count, stdout) == count;
        }) && std::fflush(stdout) == 0;
        if (!ok) *error = "cannot write to standard output";
        return ok;
    }
    std::error_code ec;
    fs::path target(path);
    // A link is followed, so the link stays and its file gets the log; the
    // system's own nodes are written to whatever they lead to.
    const bool systemNode = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    if (!systemNode && fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::file_status status = fs::status(target, ec);
    // A missing file counts as replaceable. Pipes and devices do not, as a rename would put a
    // plain file in their place.
    const bool replace = !systemNode && (status.type() == fs::file_type::regular ||
                                         status.type() == fs::file_type::not_found);
    if (!replace) {
        std::ofstream out(target, std::ios::binary | std::ios::out);
        if (!out) {
            *error = "cannot open " + path;
            return false;
        }
        if (!toStream(out)) {
            *error = "cannot write " + path;
            return false;
        }
        return true;
    }
    std::random_device seed;
    // Kept in the target's folder so that the rename stays within one file system; "a.log" gives a
    // name like "a.log.tmp1234".
    const fs::path temp = target.parent_path() /
                          (target.filename().string() + ".tmp" + std::to_string(seed() % 1000000));
    {
        // The enclosing block closes the stream before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot create " + temp.string();
            return false;
        }
        if (!toStream(out)) {
            *error = "cannot write " + temp.string();
            // Closed first because Windows can refuse to delete an open file.
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        *error = "cannot replace " + path + ": " + ec.message();
        // This call overwrites ec, so the message has to be taken from it first.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}
