// The firmware the file page has accepted: what its check found, what will
// be sent (size, pieces, the expected upload time, for Intel HEX the data
// bytes and address range), and the file's SHA-256, which the instructions
// page shows and the flash log carries.
//
// Principles of operation:
//  - One object for the run (in its RunRecord), touched on the interface thread
//    only. The file page's Next fills it in (Accept) once g_flashFile is
//    open and checked; closing the file again (the instructions page's
//    Back) empties it (Forget).
//  - The digest is computed once, on a worker of its own started by Accept,
//    reading its own handle on the open file, so a 2 GiB file freezes
//    nothing. When it is ready the worker posts WM_FIRMWARE_DIGEST to the
//    window named in Accept (the file page, which hands it to
//    OnDigestNotice); a notice for a file accepted earlier is ignored by its
//    generation number.
//  - Whoever wants the digest before the notice has come either takes
//    "being computed" (DigestText) or waits for it (WaitForDigest). The
//    session log's header asks whenever it is read, so it names the digest
//    from the moment it is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/FirmwareCheck.h"
#include "platform/ui/Win.h"

namespace platform {
class CFile;
class FileDigestJob;
}  // namespace platform

// Posted by the digest worker: wParam is the generation of the accepted file.
constexpr ui::UINT WM_FIRMWARE_DIGEST = ui::WM_USER + 30010;

class FirmwareImage {
public:
    static constexpr int kPieceBytes = 1024;
    static constexpr const char* kDigestPending = "being computed";
    static constexpr const char* kDigestLabel = "SHA-256:       ";

    FirmwareImage();
    ~FirmwareImage();
    FirmwareImage(const FirmwareImage&) = delete;
    FirmwareImage& operator=(const FirmwareImage&) = delete;

    // `file` is open and was checked with `report` (a damaged HEX file: the
    // user chose to flash it anyway). notify gets the notice.
    void Accept(const platform::CFile& file, const FirmwareCheck::Report& report, ui::HWND notify);
    void Forget();
    bool IsAccepted() const { return m_accepted; }
    const FirmwareCheck::Report& Report() const { return m_report; }

    // WM_FIRMWARE_DIGEST arrived (interface thread).
    void OnDigestNotice(ui::WPARAM generation);
    // Called after the digest has come in (the instructions page's text).
    void SetOnDigest(std::function<void()> listener) { m_onDigest = std::move(listener); }

    // The digest, if it is ready now; else nullopt and *why says whether it
    // is still being computed (kDigestPending) or why there is none.
    std::optional<std::string> Digest(std::string* why = nullptr) const;
    // Waits up to realMs for it first.
    std::optional<std::string> WaitForDigest(int64_t realMs, std::string* why = nullptr) const;
    // For a log line: the digest, "being computed" or "unknown (why)".
    std::string DigestText() const;
    // A log about to be written: its header's "being computed" line, if it
    // has one, with the digest in its place, waiting up to realMs for it.
    std::string WithDigest(std::string log, int64_t realMs) const;

    // What the upload read, against what was checked: the digest of
    // everything read before the last piece goes. True where nothing is
    // known to differ (no file accepted here, or no digest to compare with).
    bool SameDigestAsChecked(const std::string& digest) const;

    // The bytes the upload sends from `file`: as many as the check read,
    // provided the file still has that size; kChanged when it has another
    // one now, -1 when its size cannot be read. With no file accepted here,
    // the file's size.
    static constexpr int64_t kChanged = -2;
    int64_t UploadLength(const platform::CFile& file) const;
    // How much the upload reads for its next piece, `sent` bytes of
    // `length` in: a piece, or what is left, never more.
    static unsigned PieceToRead(int64_t sent, int64_t length);

    // What the check found, one line: "Intel HEX, checked: 12 data bytes at
    // 0x0000 to 0x000B", the fault, or that it is sent unexamined.
    static std::string CheckLine(const FirmwareCheck::Report& report);

    // What will be sent, one item a line, for the instructions page.
    std::string Summary() const;

    // "about 1 min 31 s" for the pieces' one second each.
    static std::string UploadTime(int64_t pieces);
    static int64_t Pieces(int64_t bytes) { return (bytes + kPieceBytes - 1) / kPieceBytes; }

private:
    bool m_accepted = false;
    std::string m_name;
    FirmwareCheck::Report m_report;
    std::unique_ptr<platform::FileDigestJob> m_job;
    bool m_jobStarted = false;
    ui::WPARAM m_generation = 0;
    std::function<void()> m_onDigest;
};
