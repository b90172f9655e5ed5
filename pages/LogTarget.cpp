/*
 * Decides whether a name may take a session log, and says why not in words; an empty string means
 * yes. Refusal looks the name up through platform::FileFacts, judges it by its kind and compares
 * regular files by identity with the firmware. NoteFirmware fills a list that lasts as long as the
 * process, and Refusal reads it. SaveRefusal finds the current firmware in the global state and
 * leaves the decision to Refusal.
 */
#include "pages/LogTarget.h"

#include <vector>

#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/file/FileFacts.h"
#include "platform/ui/Control.h"
#include "state/Globals.h"

namespace {

// Every file the file page opened in this run, by identity: the name may
// change or go, the file is the one to keep.
std::vector<platform::FileFacts>& FirmwareSeen() {
    // Built at the first call and shared by NoteFirmware and Refusal without a lock, so the two
    // must not run at once on different threads.
    static std::vector<platform::FileFacts> seen;
    return seen;
}

}  // namespace

void LogTarget::NoteFirmware(const std::string& name) {
    const platform::FileFacts facts = platform::FileFacts::Of(name);
    // Without an identity there is nothing to compare later, so the name is dropped silently. The
    // file therefore has to be there when this is called.
    if (!facts.identified) return;
    for (const platform::FileFacts& seen : FirmwareSeen())
        if (seen.SameFile(facts)) return;
    FirmwareSeen().push_back(facts);
}

bool LogTarget::SameFile(const std::string& a, const std::string& b) {
    // An empty name means no file, so two empty names do not count as the same one.
    if (a.empty() || b.empty()) return false;
    return platform::FileFacts::Of(a).SameFile(platform::FileFacts::Of(b));
}

std::string LogTarget::Refusal(const std::string& name, const std::string& firmware) {
    using Kind = platform::FileFacts::Kind;
    // Tested before the lookup, so a file that happens to be called "-" plays no part.
    if (name == "-") return {};
    const platform::FileFacts facts = platform::FileFacts::Of(name);
    switch (facts.kind) {
        case Kind::kMissing:
        case Kind::kFifo:
        case Kind::kCharDevice:
            return {};
        case Kind::kRegular:
            if (!firmware.empty() && facts.SameFile(platform::FileFacts::Of(firmware))) {
                // The same spelling needs no explanation; for a link or another path the message
                // names the firmware file, so the user can see the connection.
                if (firmware == name) return "it is the firmware file: the log would replace it.";
                return "it is the firmware file " + SessionRecord::Visible(firmware) +
                       " under another name: the log would replace it.";
            }
            // Comes after the run's own firmware, whose message is more precise.
            for (const platform::FileFacts& seen : FirmwareSeen())
                if (facts.SameFile(seen))
                    return "it was chosen as the firmware file: the log would replace it.";
            return {};
        case Kind::kNoFolder:
            return "there is no folder " + SessionRecord::Visible(facts.folder) + " to put it in.";
        case Kind::kFolder:
            return "it is a folder: name a file in it for the log.";
        case Kind::kTerminal:
            return "it is a serial port or a terminal: the log would be sent down the line (to "
                   "the VELKOR, if it is the VELKOR's port).";
        case Kind::kBlockDevice:
            return "it is a disk (a block device): the log would overwrite what is on it.";
        case Kind::kSocket:
            return "it is a socket, which takes no log.";
        case Kind::kUnknown:
            break;
    }
    return "it cannot be looked at: " + facts.error + ".";
}

std::string LogTarget::SaveRefusal(const std::string& name) {
    // The run's file comes first, the file open on the file page only when the run names none.
    // With neither, Refusal still checks the list of files seen.
    std::string firmware = g_run ? g_run->session.GetFacts().filePath : std::string();
    if (firmware.empty() && g_flashFile.IsOpen()) firmware = g_flashFile.GetFilePath();
    return Refusal(name, firmware);
}

// SaveRefusal reads the globals each time it is called, so this can be installed before any
// firmware is chosen.
void LogTarget::InstallSaveCheck() { ui::Control::SetLogTargetCheck(&LogTarget::SaveRefusal); }
