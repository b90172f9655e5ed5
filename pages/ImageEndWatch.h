// Where in an upload the VELKOR's "done" can count for the whole image: once
// the last byte has gone, or, for an Intel HEX file, once its end-of-file
// record has gone with nothing but line ends (or the DOS end-of-file byte
// 1A) behind it. A JUMPER anywhere before that is the device giving up or
// taking a part for the whole, not a confirmed flash.
//
// Fed the bytes as they are sent, in order, cut anywhere. An end-of-file
// record is ":00" + four hex digits + "01" + its checksum (digits in either
// case); a byte other than filler after it means it was not the end after
// all (a second image in one file, a record that merely looked like one).
//
// Pure: no file, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ImageEndWatch {
public:
    void Sent(const uint8_t* bytes, size_t count);
    // An end-of-file record has gone, and only filler since.
    bool EndRecordSent() const { return m_ended; }
    // Line ends, blanks and the DOS end-of-file byte.
    static bool IsFiller(uint8_t c) {
        return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0x1A;
    }

private:
    bool IsEndRecord() const;

    std::string m_record;  // since the last ':' (at most an end record's length)
    bool m_inRecord = false;
    bool m_ended = false;
};
