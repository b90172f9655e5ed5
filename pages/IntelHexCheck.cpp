/*
 * Checks the text of an Intel HEX file with a small state machine. Feed lets TakeDigits swallow
 * runs of hex digits and sends other bytes where the state says: to TakeOutsideRecord while the
 * line holds no record, to EndLine at a line feed. EndLine hands a finished record to CheckRecord,
 * which passes a correct one to TakeRecord; data goes on through PlaceData to AddData and the map
 * of address runs. Fail keeps the first fault, and a non-empty m_fault stops the rest. Feed may be
 * called many times, then Finish once; one object serves one text.
 */
#include "pages/IntelHexCheck.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// The value of a hex digit, -1 for any other byte.
constexpr struct HexTable {
    int8_t value[256];
    constexpr HexTable() : value() {
        // Needed first: value() leaves zeros, and a zero entry would read as the digit 0.
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<int8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<int8_t>(c - 'a' + 10);
    }
    // The uint8_t index cannot leave the 256 entries, so bytes from 0x80 up need no test by the
    // caller.
    int operator[](uint8_t c) const { return value[c]; }
} kHexValue;

// A character as the user can read it in a message, whatever the file holds.
std::string Describe(uint8_t c) {
    if (c == ' ') return "a space";
    if (c == '\t') return "a tab";
    // Printable ASCII except the space is quoted; control bytes and bytes from 0x7F up are given
    // by number, so the message stays readable.
    if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", c);
    return text;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string Address(uint32_t address) {
    char text[16];
    // Four digits up to 0xFFFF, eight above: 0x12 gives "0x0012", 0x10000 gives "0x00010000".
    std::snprintf(text, sizeof text, address > 0xFFFF ? "0x%08X" : "0x%04X", address);
    return text;
}

std::string LineLabel(int line) { return "Line " + std::to_string(line); }

// The data bytes each record type must carry (-1: any number).
int DataSizeOf(uint8_t type) {
    // CheckRecord refuses types above 05 before it asks, so the default stands for 03 and 05
    // alone.
    switch (type) {
        case 0x00:
            return -1;
        case 0x01:
            return 0;
        case 0x02:
        case 0x04:
            return 2;
        default:  // 03 and 05: a start address, segment:offset or linear
            return 4;
    }
}

}  // namespace

// A later fault is dropped, so the message names the first one. The text must not be empty,
// because Faulted() tests the text and not the line.
void IntelHexCheck::Fail(int line, const std::string& text) {
    if (Faulted()) return;
    m_faultLine = line;
    m_fault = text;
}

void IntelHexCheck::FailHere(const std::string& text) {
    Fail(m_line, LineLabel(m_line) + ": " + text);
}

void IntelHexCheck::Feed(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size && !Faulted()) {
        if (m_state == State::kRecord) {
            i = TakeDigits(data, i, size);
            // The piece ended inside the run of digits. The state stays kRecord, so the next Feed
            // goes on with the same record.
            if (i == size) break;
        }
        const uint8_t c = data[i++];
        // Counted before the byte is judged, so columns start at 1. In ":10G" the colon is column
        // 1, TakeDigits adds 2 for the digits, and the fault names column 4.
        ++m_column;
        switch (m_state) {
            case State::kCarriageReturn:
                if (c == '\n') {
                    EndLine();
                } else {
                    FailHere("a carriage return stands in the middle of the line.");
                }
                break;
            case State::kLineStart:
            case State::kBlank:
                TakeOutsideRecord(c);
                break;
            case State::kDosEnd:
                // Further 1A bytes pass; any other byte, a line end included, is a fault. The
                // state lasts across calls of Feed.
                if (c != kDosEnd)
                    FailHere(
                        "there is more after the DOS end-of-file byte (1A) that follows the "
                        "end-of-file record of line " +
                        std::to_string(m_endLine) + ".");
                break;
            case State::kRecord:
                // Not a hex digit: the line's end, or a fault.
                if (c == '\n') {
                    EndLine();
                } else if (c == '\r') {
                    // The record waits unchecked until the line feed, or until Finish if the text
                    // ends here; m_inRecord remembers it meanwhile.
                    m_state = State::kCarriageReturn;
                } else {
                    Fail(m_line, LineLabel(m_line) + ", column " + std::to_string(m_column) + ": " +
                                     Describe(c) + " is not a hex digit.");
                }
                break;
        }
    }
}

size_t IntelHexCheck::TakeDigits(const uint8_t* data, size_t from, size_t size) {
    // Most of a file is a run of hex digits: take it in one go.
    size_t j = from;
    // Two digits a byte while they come in pairs ...
    if ((m_digits & 1) == 0) {
        size_t index = m_digits / 2;
        for (; j + 1 < size; j += 2) {
            const int high = kHexValue[data[j]];
            const int low = kHexValue[data[j + 1]];
            // A -1 from either digit makes the OR negative, so one test covers both. The pair is
            // left for the loop below, which takes its first half if that is a digit.
            if ((high | low) < 0) break;
            // Bytes past the buffer are counted but not stored. The true length is still known
            // when CheckRecord compares it with the length field.
            if (index < kMaxRecordBytes) m_bytes[index] = static_cast<uint8_t>(high << 4 | low);
            ++index;
        }
        m_digits = index * 2;
    }
    // ... and one at a time where a piece or the run ends.
    for (; j < size; ++j) {
        const int value = kHexValue[data[j]];
        if (value < 0) break;
        // An even count means this digit opens a byte. When a piece was cut between the two digits
        // of a byte, the saved high nibble meets its partner here on the next call.
        if ((m_digits & 1) == 0) {
            m_highNibble = static_cast<uint8_t>(value);
        } else if (m_digits / 2 < kMaxRecordBytes) {
            m_bytes[m_digits / 2] = static_cast<uint8_t>(m_highNibble << 4 | value);
        }
        ++m_digits;
    }
    m_column += static_cast<int>(j - from);
    return j;
}

// The order of the tests matters. Line ends and blanks come first, so they are allowed after the
// end-of-file record too; m_endLine comes before ':', so a second image is reported as text after
// the end. The DOS end byte counts only at the very start of a line, after the end-of-file record.
void IntelHexCheck::TakeOutsideRecord(uint8_t c) {
    if (c == '\n') {
        EndLine();
    } else if (c == '\r') {
        m_state = State::kCarriageReturn;
    } else if (c == ' ' || c == '\t') {
        m_state = State::kBlank;
    } else if (m_endLine != 0 && c == kDosEnd && m_state == State::kLineStart) {
        // DOS editors close a text with this byte; nothing follows it.
        m_state = State::kDosEnd;
    } else if (m_endLine != 0) {
        FailHere("there is more after the end-of-file record of line " + std::to_string(m_endLine) +
                 ".");
    } else if (c == ':' && m_state == State::kLineStart) {
        m_state = State::kRecord;
        m_inRecord = true;
        m_digits = 0;
    } else if (c == ':') {
        FailHere("the record does not start at the beginning of its line.");
    } else {
        FailHere("a record starts with ':', this line starts with " + Describe(c) + ".");
    }
}

void IntelHexCheck::EndLine() {
    // A carriage return is part of the line it ends; the record, if any, is
    // checked with the digits it had.
    const bool record =
        m_state == State::kRecord || (m_state == State::kCarriageReturn && m_inRecord);
    m_inRecord = false;
    if (record) CheckRecord();
    // Raised only after the check, because FailHere and TakeRecord use m_line as the number of the
    // record's own line.
    ++m_line;
    m_column = 0;
    m_state = State::kLineStart;
}

void IntelHexCheck::CheckRecord() {
    // The tests build on each other: whole bytes first, then the five every record has, then the
    // length field. Only after these are m_bytes[3] and the checksum byte known to be there.
    if (m_digits == 0) return FailHere("the record ends right after its ':'.");
    if (m_digits % 2 != 0)
        return FailHere("the record ends in the middle of a byte: it may have been cut short.");
    const size_t size = m_digits / 2;
    if (size < 5)
        return FailHere("the record is too short: it has " + std::to_string(size) +
                        (size == 1 ? " byte" : " bytes") + ", a record has at least 5.");
    const size_t count = m_bytes[0];
    const size_t held = size - 5;
    if (held < count)
        return FailHere("the record is cut short: its length field says " + std::to_string(count) +
                        " data bytes, it holds " + std::to_string(held) + ".");
    // This also turns away records longer than the buffer. The length field is at most 255, so a
    // record that passes has at most 260 bytes and the loop below stays inside m_bytes.
    if (held > count)
        return FailHere("the length field says " + std::to_string(count) +
                        " data bytes, the record holds " + std::to_string(held) + ".");
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < size; ++i) sum += m_bytes[i];
    // The checksum brings the sum of all bytes to 0 modulo 256. For ":00000001FF" the sum before
    // it is 01, and 0x100 - 0x01 gives FF. The last mask turns 0x100 into 00 when the sum's low
    // byte is 0.
    const unsigned computed = (0x100u - (sum & 0xFFu)) & 0xFFu;
    const unsigned given = m_bytes[size - 1];
    if (computed != given)
        return FailHere("the checksum is " + Hex2(computed) + ", the record says " + Hex2(given) +
                        ".");
    const uint8_t type = m_bytes[3];
    if (type > 0x05)
        return FailHere("record type " + Hex2(type) + " is unknown (types run from 00 to 05).");
    if (const int wanted = DataSizeOf(type); wanted >= 0 && static_cast<size_t>(wanted) != count) {
        if (type == 0x01)
            return FailHere("an end-of-file record carries no data, this one has " +
                            std::to_string(count) + (count == 1 ? " byte." : " bytes."));
        return FailHere("a type " + Hex2(type) + " record has " + std::to_string(wanted) +
                        " data bytes, this one has " + std::to_string(count) + ".");
    }
    ++m_result.records;
    TakeRecord(type, count);
}

void IntelHexCheck::TakeRecord(uint8_t type, size_t count) {
    // Has a meaning for types 02 and 04 only, whose two data bytes these are. For shorter records
    // it picks up the checksum or bytes of an earlier record, and is not used.
    const uint32_t value = static_cast<uint32_t>(m_bytes[4]) << 8 | m_bytes[5];
    switch (type) {
        case 0x00:
            return PlaceData(count);
        case 0x01:
            // A line number is at least 1, so a non-zero m_endLine also serves as the mark that
            // the end was seen.
            m_endLine = m_line;
            return;
        case 0x02:
            m_linear = false;
            // Segment 0x1000 gives base 0x10000; below, a linear value of 0x0800 gives base
            // 0x08000000. A new base replaces the one before, whichever type set it.
            m_base = value << 4;
            return;
        case 0x04:
            m_linear = true;
            m_base = value << 16;
            return;
        default:
            return;
    }
}

void IntelHexCheck::PlaceData(size_t count) {
    if (count == 0) return;
    const uint32_t offset = static_cast<uint32_t>(m_bytes[1]) << 8 | m_bytes[2];
    // The offset wraps inside its 64 KiB; with a segment base the address
    // wraps at 1 MiB as well.
    const uint32_t first = static_cast<uint32_t>(std::min<size_t>(count, 0x10000 - offset));
    struct Piece {
        uint64_t start;
        uint32_t count;
    } pieces[2] = {{uint64_t{m_base} + offset, first},
                   {m_base, static_cast<uint32_t>(count) - first}};
    for (const Piece& p : pieces) {
        if (p.count == 0) continue;
        if (m_linear) {
            // The cast loses nothing: the highest linear base, 0xFFFF0000, plus 0xFFFF is still 32
            // bits.
            if (!AddData(static_cast<uint32_t>(p.start), p.count)) return;
            continue;
        }
        const uint64_t start = p.start & 0xFFFFF;
        // With base 0xFFFF0, offset 8 and 16 bytes, start is 0xFFFF8 and below is 8; the other 8
        // bytes go to address 0.
        const uint32_t below = static_cast<uint32_t>(std::min<uint64_t>(p.count, 0x100000 - start));
        if (!AddData(static_cast<uint32_t>(start), below)) return;
        if (below < p.count && !AddData(0, p.count - below)) return;
    }
    // Reached only when every piece was placed, so a record that overlaps earlier data adds
    // nothing here.
    m_result.dataBytes += count;
}

// Needs a count of at least 1 and a range that does not pass the top address; PlaceData sees to
// both. The runs in the map neither overlap nor touch, and each path that returns true keeps it
// so. False means that a fault has been recorded.
bool IntelHexCheck::AddData(uint32_t start, uint32_t count) {
    const uint32_t last = start + (count - 1);
    // The first run that starts beyond the new data. As runs are disjoint, only the one just
    // before it can overlap, so no others need a look.
    auto after = m_runs.upper_bound(last);
    if (after != m_runs.begin()) {
        auto before = std::prev(after);
        if (before->second.last >= start) {
            const uint32_t from = std::max(start, before->first);
            const uint32_t to = std::min(last, before->second.last);
            const Run& run = before->second;
            const std::string where = run.firstLine == run.lastLine
                                          ? "line " + std::to_string(run.firstLine)
                                          : "lines " + std::to_string(run.firstLine) + " to " +
                                                std::to_string(run.lastLine);
            FailHere("its data at " + Address(from) + (from == to ? "" : "-" + Address(to)) +
                     " overlaps data given before, on " + where + ".");
            return false;
        }
        // Touches the run before it: grow that one.
        if (before->second.last + 1 == start && before->second.last != UINT32_MAX) {
            // With runs 00-0F and 20-2F, new data at 10-1F first grows the lower run to 1F, then
            // closes the gap to the upper one, leaving a single run 00-2F.
            before->second.last = last;
            before->second.lastLine = m_line;
            if (after != m_runs.end() && last != UINT32_MAX && after->first == last + 1) {
                before->second.last = after->second.last;
                before->second.lastLine = std::max(m_line, after->second.lastLine);
                m_runs.erase(after);
            }
            return true;
        }
    }
    Run run{last, m_line, m_line};
    if (after != m_runs.end() && last != UINT32_MAX && after->first == last + 1) {
        run.last = after->second.last;
        run.lastLine = std::max(m_line, after->second.lastLine);
        m_runs.erase(after);
    }
    m_runs.emplace(start, run);
    return true;
}

IntelHexCheck::Result IntelHexCheck::Finish() {
    // The last line needs no line end.
    if (!Faulted() && m_state != State::kLineStart && m_state != State::kDosEnd) EndLine();
    // EndLine has already moved m_line to the next line, so one comes off. A line broken off by a
    // fault within it is not counted.
    m_result.lines = m_line - 1;
    if (!Faulted() && m_endLine == 0) Fail(0, kNoEndRecord);
    // Comes last, so a fault in the text itself is reported in preference to the mark.
    if (!Faulted() && m_byteOrderMark) Fail(1, kByteOrderMarkFault);
    m_result.ok = !Faulted();
    m_result.fault = m_fault;
    m_result.faultLine = m_faultLine;
    // Without data both addresses stay 0. The map is sorted and its runs disjoint, so the last run
    // also holds the highest address.
    if (!m_runs.empty()) {
        m_result.lowAddress = m_runs.begin()->first;
        m_result.highAddress = m_runs.rbegin()->second.last;
    }
    return m_result;
}

// The text must come without a byte-order mark: left on, its first byte would be refused as a line
// that does not start with ':'.
IntelHexCheck::Result IntelHexCheck::Check(std::string_view text) {
    IntelHexCheck check;
    check.Feed(text);
    return check.Finish();
}
