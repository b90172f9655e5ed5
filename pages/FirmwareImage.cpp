#include "pages/FirmwareImage.h"

#include <cinttypes>
#include <cstdio>

#include "platform/file/CFile.h"
#include "platform/file/FileDigestJob.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Window.h"
#include "res/Resources.h"
#include "state/Globals.h"

namespace {

// The caller chooses the width, so that both ends of a range can be printed alike: 0x1FF gives
// 0x01FF, or 0x000001FF when wide.
std::string Address(uint32_t address, bool wide) {
    char text[16];
    std::snprintf(text, sizeof text, wide ? "0x%08" PRIX32 : "0x%04" PRIX32, address);
    return text;
}

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

FirmwareImage::FirmwareImage() : m_job(std::make_unique<platform::FileDigestJob>()) {}

FirmwareImage::~FirmwareImage() = default;

void FirmwareImage::Accept(const platform::CFile& file, const FirmwareCheck::Report& report,
                           ui::HWND notify) {
    Forget();
    m_accepted = true;
    m_name = file.GetFilePath();
    m_report = report;
    // Forget has already raised the number once, so the first Accept takes it from 0 to 2. The
    // callback carries its own copy and touches no member, so a notice still queued from an
    // earlier job keeps its old number and OnDigestNotice drops it.
    const ui::WPARAM generation = ++m_generation;
    m_jobStarted = m_job->Start(
        file, [notify, generation] { ui::PostMessage(notify, WM_FIRMWARE_DIGEST, generation, 0); });
}

void FirmwareImage::Forget() {
    m_job->Stop();
    m_jobStarted = false;
    m_accepted = false;
    m_name.clear();
    m_report = {};
    ++m_generation;
}

void FirmwareImage::OnDigestNotice(ui::WPARAM generation) {
    if (generation != m_generation || !m_accepted) return;
    if (m_onDigest) m_onDigest();
}

std::optional<std::string> FirmwareImage::Digest(std::string* why) const {
    return WaitForDigest(0, why);
}

std::optional<std::string> FirmwareImage::WaitForDigest(int64_t realMs, std::string* why) const {
    auto none = [why](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!m_accepted) return none("no file");
    if (!m_jobStarted) return none("the file could not be read a second time");
    // The job is asked for its result only after this wait has succeeded; a timeout is reported
    // with the pending text, which callers compare against.
    if (!m_job->WaitFor(realMs)) return none(kDigestPending);
    std::string error;
    std::optional<std::string> digest = m_job->Result(&error);
    if (!digest) return none(error);
    return digest;
}

std::string FirmwareImage::DigestText() const {
    std::string why;
    if (std::optional<std::string> digest = Digest(&why)) return *digest;
    // The pending text is returned bare so that WithDigest can recognise it; other reasons are
    // wrapped, as in "unknown (no file)".
    if (why == kDigestPending) return why;
    return "unknown (" + why + ")";
}

std::string FirmwareImage::WithDigest(std::string log, int64_t realMs) const {
    const std::string pending = std::string(kDigestLabel) + kDigestPending + "\n";
    // The header comes first: the first such line is the header's.
    const size_t at = log.find(pending);
    // A log without the pending line is returned at once, with no wait.
    if (at == std::string::npos) return log;
    WaitForDigest(realMs);
    const std::string text = DigestText();
    // If the wait ran out, the line stays as it was. The searched text includes its line end, so
    // the replacement has to put one back.
    if (text != kDigestPending)
        log.replace(at, pending.size(), std::string(kDigestLabel) + text + "\n");
    return log;
}

int64_t FirmwareImage::UploadLength(const platform::CFile& file) const {
    const int64_t now = file.GetLength();
    if (now < 0 || !m_accepted) return now;
    return now == m_report.size ? m_report.size : kChanged;
}

unsigned FirmwareImage::PieceToRead(int64_t sent, int64_t length) {
    const int64_t left = length - sent;
    return left <= 0 ? 0u : static_cast<unsigned>(left < kPieceBytes ? left : kPieceBytes);
}

bool FirmwareImage::SameDigestAsChecked(const std::string& digest) const {
    if (!m_accepted) return true;
    // Long done for any file a one-piece-a-second upload has read.
    const std::optional<std::string> checked = WaitForDigest(30000);
    // This can block for up to 30 seconds; a digest that failed or is still missing by then counts
    // as no difference.
    return !checked || *checked == digest;
}

std::string FirmwareImage::UploadTime(int64_t pieces) {
    const int64_t s = pieces;  // about a second a piece
    char text[64];
    if (s < 60) {
        std::snprintf(text, sizeof text, "about %" PRId64 " s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "about %" PRId64 " min %" PRId64 " s", s / 60, s % 60);
    } else if (s < 86400) {
        // The smaller unit is what remains after the larger one, and anything finer is dropped:
        // 9000 pieces give 9000 / 3600 = 2 h and 150 % 60 = 30 min.
        std::snprintf(text, sizeof text, "about %" PRId64 " h %" PRId64 " min", s / 3600,
                      s / 60 % 60);
    } else {
        std::snprintf(text, sizeof text, "about %" PRId64 " days %" PRId64 " h", s / 86400,
                      s / 3600 % 24);
    }
    return text;
}

std::string FirmwareImage::Summary() const {
    if (!m_accepted) return {};
    const int64_t pieces = Pieces(m_report.size);
    std::string text = "What will be sent:\n";
    text += "File: " + m_name + "\n";
    text += "Size: " + Plural(m_report.size, "byte", "bytes") + ", " +
            Plural(pieces, "piece", "pieces") + " of 1024 bytes, " + UploadTime(pieces) + "\n";
    text += CheckLine(m_report) + "\n";
    text += std::string("SHA-256: ") + DigestText();
    return text;
}

std::string FirmwareImage::CheckLine(const FirmwareCheck::Report& report) {
    const IntelHexCheck::Result& hex = report.hex;
    switch (report.kind) {
        case FirmwareCheck::Kind::kHex:
            if (!hex.ok) return "Intel HEX with a fault, sent anyway as it is: " + hex.fault;
            if (hex.dataBytes == 0) return "Intel HEX, checked: no data records";
            {
                const bool wide = hex.highAddress > 0xFFFF;
                return "Intel HEX, checked: " +
                       Plural(static_cast<int64_t>(hex.dataBytes), "data byte", "data bytes") +
                       " at " + Address(hex.lowAddress, wide) + " to " +
                       Address(hex.highAddress, wide);
            }
        default:
            return "Not Intel HEX: sent unchanged, without a check.";
    }
}
