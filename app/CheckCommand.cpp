#include "app/CheckCommand.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "app/PortCommands.h"
#include "pages/FirmwareCheck.h"
#include "pages/FirmwareImage.h"
#include "pages/SessionRecord.h"
#include "platform/file/CFile.h"
#include "platform/file/FileDigestJob.h"
#include "platform/file/FileOpenProblem.h"
#include "state/FlashOutcome.h"

namespace {

using Kind = FirmwareCheck::Kind;
using Verdict = FirmwareCheck::Verdict;

// Long enough for 2 GiB from a slow stick; the check has nothing else to do.
constexpr int64_t kDigestWaitMs = 30 * 60 * 1000;

const char* KindWord(Kind kind) {
    switch (kind) {
        case Kind::kEmpty:
            return "empty";
        case Kind::kBlank:
            return "blank";
        case Kind::kNotHex:
            return "not-hex";
        case Kind::kHex:
            return "intel-hex";
        case Kind::kUnreadable:
            return "unreadable";
        case Kind::kSizeMismatch:
            return "size-mismatch";
    }
    return "unreadable";
}

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::kSend:
            return "send";
        case Verdict::kAsk:
            return "ask";
        case Verdict::kRefuse:
            break;
    }
    return "refuse";
}

std::string KindLine(const FirmwareCheck::Report& report) {
    switch (report.kind) {
        case Kind::kEmpty:
            return "empty";
        case Kind::kBlank:
            return "nothing but blank lines";
        case Kind::kNotHex:
            return "not Intel HEX: sent unchanged, without a check";
        case Kind::kHex:
            if (!report.hex.ok) return "Intel HEX, damaged: " + report.hex.fault;
            return FirmwareImage::CheckLine(report);
        case Kind::kUnreadable:
            return "unreadable: " + report.readError;
        case Kind::kSizeMismatch:
            return "not what its size says: " + report.readError;
    }
    return {};
}

std::string VerdictLine(Verdict verdict, const std::string& fault) {
    switch (verdict) {
        case Verdict::kSend:
            return "the wizard sends it without asking";
        case Verdict::kAsk:
            return "the wizard asks before it sends it: " + fault;
        case Verdict::kRefuse:
            break;
    }
    return "the wizard refuses it: " + fault;
}

std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

std::string CheckCommand::Report(const std::string& file, bool json, int* status) {
    const std::string shown = SessionRecord::Visible(file);
    platform::CFile firmware;
    if (!firmware.Open(file, platform::CFile::modeRead)) {
        *status = exit_status::kFileRejected;
        const std::string why = platform::FileOpenProblem::Explain(file).text;
        if (json)
            return "{\"file\": " + PortCommands::JsonString(file) +
                   ", \"kind\": \"cannot-open\", \"verdict\": \"refuse\", \"reason\": " +
                   PortCommands::JsonString(why) + "}\n";
        return "File:     " + shown + "\nKind:     cannot be opened: " + why +
               "\nVerdict:  the wizard refuses it\n";
    }
    const FirmwareCheck::Report report = FirmwareCheck::Examine(firmware);
    std::string fault;
    const Verdict verdict = FirmwareCheck::VerdictOf(report, file, &fault);
    *status = verdict == Verdict::kSend ? exit_status::kFlashed : exit_status::kFileRejected;
    // The digest of the very file checked: its own handle on the open file.
    std::optional<std::string> digest;
    std::string digestError = "not computed";
    if (report.kind != Kind::kUnreadable && report.kind != Kind::kSizeMismatch) {
        platform::FileDigestJob job;
        if (job.Start(firmware, [] {}) && job.WaitFor(kDigestWaitMs))
            digest = job.Result(&digestError);
    }
    const int64_t pieces = FirmwareImage::Pieces(report.size);
    if (json) {
        std::string out = "{\"file\": " + PortCommands::JsonString(file) + ", \"kind\": \"" +
                          KindWord(report.kind) + "\", \"verdict\": \"" + VerdictWord(verdict) +
                          "\", \"reason\": " + PortCommands::JsonString(fault) +
                          ", \"size\": " + Number(report.size) + ", \"pieces\": " + Number(pieces) +
                          ", \"upload_seconds\": " + Number(pieces) +
                          ", \"sha256\": " + (digest ? "\"" + *digest + "\"" : "null");
        if (report.kind == Kind::kHex) {
            const IntelHexCheck::Result& hex = report.hex;
            out += ", \"hex\": {\"ok\": " + std::string(hex.ok ? "true" : "false");
            if (hex.ok) {
                out += ", \"data_bytes\": " + std::to_string(hex.dataBytes) +
                       ", \"low_address\": " + std::to_string(hex.lowAddress) +
                       ", \"high_address\": " + std::to_string(hex.highAddress) +
                       ", \"records\": " + std::to_string(hex.records) +
                       ", \"lines\": " + std::to_string(hex.lines);
            } else {
                out += ", \"fault_line\": " + std::to_string(hex.faultLine) +
                       ", \"fault\": " + PortCommands::JsonString(hex.fault);
            }
            out += "}";
        }
        return out + "}\n";
    }
    std::string out = "File:     " + shown + "\n";
    out += "Kind:     " + KindLine(report) + "\n";
    out += "Size:     " + Number(report.size) + (report.size == 1 ? " byte, " : " bytes, ") +
           Number(pieces) + (pieces == 1 ? " piece" : " pieces") + " of 1024 bytes, " +
           FirmwareImage::UploadTime(pieces) + " to upload\n";
    out += "SHA-256:  " + (digest ? *digest : "unknown (" + digestError + ")") + "\n";
    out += "Verdict:  " + VerdictLine(verdict, fault) + "\n";
    return out;
}

int CheckCommand::Run(const std::string& file, bool json) {
    int status = exit_status::kFileRejected;
    const std::string report = Report(file, json, &status);
    std::fputs(report.c_str(), stdout);
    return status;
}
