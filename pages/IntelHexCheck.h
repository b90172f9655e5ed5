// The check of an Intel HEX firmware image, before the VELKOR erases its
// flash for it: once the device has said "Y" only a whole, correct image
// brings it back, so a download cut short or a file damaged on a memory
// stick has to be found here, not by a modem that no longer starts.
//
// Principles of operation:
//  - The text is fed in pieces of any size and cut anywhere (a reader's
//    buffers); what is kept between pieces is one record (at most 260 bytes)
//    and the address ranges already given, merged where they touch, so the
//    memory used does not grow with the file for images without holes.
//  - Every record is checked: ':' then an even number of hex digits, the
//    length field against the bytes that are there, the checksum, the record
//    type (00 to 05) and the size each type must have. Data records may not
//    give the same address twice; their addresses are those of the extended
//    segment (02) or linear (04) address in force, with the 16-bit offset
//    wrapping inside its 64 KiB as loaders do.
//  - Lines end in LF or CR LF. Blank lines (spaces and tabs at most) may
//    stand anywhere; after the end-of-file record nothing else may, but for
//    the DOS end-of-file byte (1A) that some editors put last.
//  - A text that began with a UTF-8 byte-order mark (the caller takes it off
//    and says so) is checked as the text behind it, and then refused for the
//    mark: the VELKOR would get those three bytes before the first record,
//    and what is checked has to be what is sent.
//  - The first fault ends the check; its text names the line (counted from
//    1) and says what is wrong in terms of the file, so the user can tell a
//    cut download from the wrong file.
//
// The class is pure: it reads no file and calls nothing outside the language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class IntelHexCheck {
public:
    // What a complete check found.
    struct Result {
        bool ok = false;
        int faultLine = 0;        // the line of the fault; 0 for a fault of the whole file
        std::string fault;        // "Line 812: the checksum is 3F, the record says 40."
        uint64_t dataBytes = 0;   // bytes carried by data records
        uint32_t lowAddress = 0;  // lowest and highest address given (when dataBytes > 0)
        uint32_t highAddress = 0;
        int records = 0;
        int lines = 0;
    };

    static constexpr size_t kMaxRecordBytes = 5 + 255;  // count, address (2), type, data, checksum
    static constexpr const char* kNoEndRecord =
        "No end-of-file record: the file may have been cut short.";
    static constexpr const char* kByteOrderMarkFault =
        "Line 1: the file begins with a UTF-8 byte-order mark (EF BB BF), which the VELKOR would "
        "receive before the first record. Save the file as plain text without it.";
    static constexpr uint8_t kDosEnd = 0x1A;

    // The text began with a UTF-8 byte-order mark, which is not fed.
    void NoteByteOrderMark() { m_byteOrderMark = true; }

    // The next part of the text. Once a fault is found the rest is ignored.
    void Feed(const uint8_t* data, size_t size);
    void Feed(std::string_view text) {
        Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // True once a fault has been found: the caller may stop feeding.
    bool Faulted() const { return !m_fault.empty(); }
    // Ends the text and gives the verdict. Call once.
    Result Finish();

    // A whole text at once.
    static Result Check(std::string_view text);

private:
    enum class State { kLineStart, kBlank, kRecord, kCarriageReturn, kDosEnd };

    // A run of hex digits of the record being read, from data[from]; the
    // index of the first byte that is no hex digit (size when all were).
    size_t TakeDigits(const uint8_t* data, size_t from, size_t size);
    // A byte of a line that holds no record so far: at its start or after
    // blanks.
    void TakeOutsideRecord(uint8_t c);
    void EndLine();
    void CheckRecord();
    // A record that passed its check: what its type says is kept.
    void TakeRecord(uint8_t type, size_t count);
    // A data record's `count` bytes at the addresses they stand for.
    void PlaceData(size_t count);
    bool AddData(uint32_t start, uint32_t count);
    void Fail(int line, const std::string& text);
    void FailHere(const std::string& text);

    State m_state = State::kLineStart;
    bool m_byteOrderMark = false;
    bool m_inRecord = false;  // the line being read is a record (also after its CR)
    int m_line = 1;
    int m_column = 0;
    // The record being read: its bytes, how many hex digits it had (all of
    // them, also past kMaxRecordBytes), and the high nibble waiting for its
    // partner.
    uint8_t m_bytes[kMaxRecordBytes] = {};
    size_t m_digits = 0;
    uint8_t m_highNibble = 0;
    // After the end-of-file record: its line.
    int m_endLine = 0;
    // The address in force: from an extended segment (02) or linear (04) record.
    bool m_linear = false;
    uint32_t m_base = 0;
    // Address ranges given so far: first address -> last address (both
    // included), with the lines the run started and ended on.
    struct Run {
        uint32_t last = 0;
        int firstLine = 0;
        int lastLine = 0;
    };
    std::map<uint32_t, Run> m_runs;
    Result m_result;
    std::string m_fault;
    int m_faultLine = 0;
};
