// The record of one flash: what the log header says (program, port, speed,
// firmware file, its size and digest), how the flash ended (its outcome, and
// how far the upload had gone when the VELKOR said JUMPER), and every byte
// the device sent, in order, 0 bytes included. "Save log...", --log and the
// console's log all read it; nothing else keeps the device's bytes whole.
//
// Principles of operation:
//  - One record for the run (in its RunRecord), on the interface thread. The flash
//    page begins it when its procedure starts and adds every received block.
//  - The device's bytes go to an unnamed temporary file as they come (the
//    first kMemoryBytes stay in memory too, for the common short session),
//    so a device that talks for an hour costs disk, not memory. Without a
//    temporary file they stay in memory.
//  - The header is made when it is read, so it names the digest once the
//    digest worker has it; a file name or port description is written in
//    visible form (a line break or escape in it shows as \n, \x1b), so no
//    name can forge or garble a header line.
//  - WriteTo streams header and bytes to a sink in pieces: writing a log
//    never needs the whole log in memory.
//  - A follower (--log) is told the header when a record begins and then
//    every byte stored, as it is stored, so the log on disk grows with the
//    session and a program that dies keeps what came before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "state/FlashOutcome.h"

class FirmwareImage;

class SessionRecord {
public:
    static constexpr size_t kMemoryBytes = 256 * 1024;
    static constexpr const char* kOutputLine = "--- output from the VELKOR, as received ---\n";

    using Sink = std::function<bool(const char* bytes, size_t count)>;

    struct Facts {
        std::string portLine;  // "COM1, FT232R USB UART"
        int baud = 0;
        std::string filePath;  // empty: none
        int64_t fileLength = -1;
        std::string notes;  // whole lines the header adds before the output (e.g. ModemManager)
    };

    SessionRecord() = default;
    ~SessionRecord();
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;

    // Whoever keeps the log as the session goes: `begun` gets the header of
    // each new record, `stored` every byte stored after it (device bytes and
    // notes, in order); what a follower does with a failure is its own.
    struct Follower {
        std::function<void(const std::string& header)> begun;
        Sink stored;
    };
    void Follow(Follower follower) { m_follower = std::move(follower); }
    // The image whose digest the header names; none: "unknown (no file)".
    void ReadDigestFrom(const FirmwareImage* image) { m_image = image; }

    // A new record: these facts, no device bytes, no outcome.
    void Begin(Facts facts);
    bool Begun() const { return m_begun; }
    const Facts& GetFacts() const { return m_facts; }
    // The header's facts once they are known better (a port found by
    // listening after the record began); the bytes stay.
    void UpdateFacts(Facts facts) { m_facts = std::move(facts); }

    void AppendDevice(const uint8_t* bytes, size_t count);
    uint64_t DeviceBytes() const { return m_deviceBytes; }
    // The wizard's own line among the device's bytes, where it happened (a
    // new attempt, another program opening the port); not counted as the
    // device's.
    void AppendNote(const std::string& text);
    // The last byte stored, device's or note's; -1 when there is none.
    int LastByte() const { return m_lastByte; }

    // What the log says after the device's bytes: how the session ended.
    void SetClosing(std::string text) { m_closing = std::move(text); }
    const std::string& Closing() const { return m_closing; }

    // How the flash ended (kNotStarted until the procedure ends).
    void SetOutcome(FlashOutcome outcome) { m_outcome = outcome; }
    FlashOutcome Outcome() const { return m_outcome; }

    // How the upload went, for whoever tells the user how the flash ended:
    // the bytes sent when the device said it was done (JUMPER), of how many.
    void NoteJumper(int64_t sentBytes, int64_t fileBytes) {
        m_jumperAfterBytes = sentBytes;
        m_jumperFileBytes = fileBytes;
    }
    int64_t JumperAfterBytes() const { return m_jumperAfterBytes; }  // -1: no JUMPER seen
    int64_t JumperFileBytes() const { return m_jumperFileBytes; }

    // Waits up to digestWaitMs for the digest, then keeps the header as it
    // is: later readers get that one (the digest worker may be gone by then).
    void Close(int64_t digestWaitMs);

    // The header, with the digest as it stands now (digestWaitMs: how long
    // to wait for one still being computed).
    std::string Header(int64_t digestWaitMs = 0) const;
    // Header, every device byte, then the closing, to sink; false when the sink refused
    // or the spool could not be read.
    bool WriteTo(const Sink& sink, int64_t digestWaitMs = 0) const;
    // The same, as one string (tests, short logs).
    std::string Text(int64_t digestWaitMs = 0) const;

    // Text shown in visible form: printable ASCII and UTF-8 as they are,
    // a backslash doubled, anything else as \n, \r, \t or \xNN.
    static std::string Visible(const std::string& text);

private:
    void Drop();
    void Store(const char* text, size_t count);

    bool m_begun = false;
    std::string m_closedHeader;  // set by Close
    Facts m_facts;
    std::string m_memory;          // the first kMemoryBytes, or all without a spool
    std::FILE* m_spool = nullptr;  // everything, once past kMemoryBytes
    uint64_t m_spooled = 0;        // bytes written to it
    bool m_spoolFailed = false;
    uint64_t m_deviceBytes = 0;
    int m_lastByte = -1;
    std::string m_closing;
    int64_t m_jumperAfterBytes = -1;
    int64_t m_jumperFileBytes = -1;
    FlashOutcome m_outcome = FlashOutcome::kNotStarted;
    Follower m_follower;
    const FirmwareImage* m_image = nullptr;
};
