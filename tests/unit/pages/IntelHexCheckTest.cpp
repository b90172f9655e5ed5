// The Intel HEX check: damaged files name their first fault and its line,
// good ones pass, and the verdict does not depend on how the text is cut
// into pieces on its way in.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "pages/IntelHexCheck.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

// One record, with its checksum made right (or set to `checksum`).
std::string Record(int type, int address, const std::vector<int>& data, int checksum = -1) {
    // The header bytes are length, address high, address low and type. The mask drops address bits
    // above 16, so those must come from a Linear or Segment record.
    std::vector<int> bytes = {static_cast<int>(data.size()), address >> 8 & 0xFF, address & 0xFF,
                              type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    int sum = 0;
    for (int b : bytes) sum += b;
    // The checksum brings the sum of all bytes to 0 modulo 256. For kEnd the header sums to 1, so
    // it is 0x100 - 1 = FF; the outer mask turns 0x100 into 00 when the sum is already a multiple
    // of 256.
    bytes.push_back(checksum >= 0 ? checksum : (0x100 - (sum & 0xFF)) & 0xFF);
    std::string text = ":";
    char hex[3];
    for (int b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

// Fills the data with a pattern that steps by 7 and wraps at a byte: Bytes(4, 0x0118) gives 18 1F
// 26 2D.
std::vector<int> Bytes(int count, int first = 0) {
    std::vector<int> data;
    for (int i = 0; i < count; ++i) data.push_back((first + i * 7) & 0xFF);
    return data;
}

std::string Data(int address, int count = 16) {
    return Record(0x00, address, Bytes(count, address));
}
// The value becomes bits 16 to 31 of later addresses: after Linear(1), offset 0x0100 means
// 0x00010100.
std::string Linear(int upper) { return Record(0x04, 0, {upper >> 8, upper & 0xFF}); }
// The value is multiplied by 16 and added to the offset: Segment(0x1000) also puts offset 0x0100
// at 0x00010100, which lets one row reach the same bytes in both ways.
std::string Segment(int segment) { return Record(0x02, 0, {segment >> 8, segment & 0xFF}); }
const std::string kEnd = ":00000001FF";

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

struct Row {
    const char* name;
    std::string text;
    std::string fault;  // empty: the file is good
    // Counted from 1; 0 stands for a good file and for a missing end record, which no single line
    // can be blamed for.
    int line = 0;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<Row> Rows() {
    const std::string d0 = Data(0x0100), d1 = Data(0x0110), d2 = Data(0x0120);
    std::string badSum = Record(0x00, 0x0110, Bytes(16, 0x0110));
    const std::string rightSum = badSum.substr(badSum.size() - 2);
    // The right checksum here is 97, so the record gets 40. Testing for 40 keeps it wrong even if
    // the pattern changes.
    badSum.replace(badSum.size() - 2, 2, rightSum == "40" ? "41" : "40");
    std::string nonHex = d1;
    // Index 11 is the first digit of the second data byte; the message counts columns from 1 and
    // so says 12.
    nonHex[11] = 'G';
    // A length field one too large or too small, its checksum made to match.
    std::string lengthTooLarge = Record(0x00, 0x0110, Bytes(16, 0x0110));
    lengthTooLarge.replace(1, 2, "11");
    std::string lengthTooSmall = lengthTooLarge;
    lengthTooSmall.replace(1, 2, "0F");
    // Sums the digit pairs after the colon, stops before the old checksum and overwrites it. It
    // has to run after the length field is changed: 11 in place of 10 moves the checksum from 97
    // to 96.
    auto fixSum = [](std::string record) {
        int sum = 0;
        for (size_t i = 1; i + 2 < record.size(); i += 2)
            sum += std::stoi(record.substr(i, 2), nullptr, 16);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        record.replace(record.size() - 2, 2, hex);
        return record;
    };
    lengthTooLarge = fixSum(lengthTooLarge);
    lengthTooSmall = fixSum(lengthTooSmall);

    // Each fault is compared word for word. Cut at 25 characters, d2 keeps 12 bytes: 4 of header,
    // 7 of data and one read as the checksum. A full data line has 1 + 2 * 21 = 43 characters, so
    // a trailing space stands in column 44. Touching records count as one range, so an overlap
    // with d1 names the lines of the whole range, 1 to 2 or 1 to 3. At offset 0xFFF8, 16 bytes run
    // past the 64 KiB end and the last 8 land on 0x0000 to 0x0007.
    return {
        {"AGoodFile", Lines({d0, d1, d2, kEnd}), ""},
        {"AGoodFileWithCrLf", Lines({d0, d1, d2, kEnd}, "\r\n"), ""},
        {"AGoodFileWithoutALastLineEnd", Lines({d0, d1, d2}) + kEnd, ""},
        {"BlankLinesBeforeBetweenAndAfter",
         "\n  \r\n" + Lines({d0, "", d1, "\t", d2, kEnd, "", " "}), ""},
        {"LowerCaseDigits", Lines({Lower(d0), kEnd}), ""},
        {"TheSameOffsetUnderTwoLinearAddresses", Lines({Linear(1), d0, Linear(2), d0, kEnd}), ""},
        {"StartAddressRecords",
         Lines({Record(0x03, 0, {0x12, 0x34, 0x56, 0x78}), Record(0x05, 0, {0, 0, 0x01, 0}), d0,
                kEnd}),
         ""},

        {"ABadChecksum", Lines({d0, badSum, d2, kEnd}),
         "Line 2: the checksum is " + rightSum + ", the record says " +
             (rightSum == "40" ? "41" : "40") + ".",
         2},
        {"ARecordCutInTheMiddleOfAByte", Lines({d0, d1, d2.substr(0, 20)}),
         "Line 3: the record ends in the middle of a byte: it may have been cut short.", 3},
        {"ARecordCutBetweenBytes", Lines({d0, d1, d2.substr(0, 25), kEnd}),
         "Line 3: the record is cut short: its length field says 16 data bytes, it holds 7.", 3},
        {"NoEndRecord", Lines({d0, d1, d2}), IntelHexCheck::kNoEndRecord, 0},
        {"NoEndRecordAndOnlyBlankLines", Lines({d0, d1, "", ""}), IntelHexCheck::kNoEndRecord, 0},
        {"DataAfterTheEndRecord", Lines({d0, kEnd, "", d1}),
         "Line 4: there is more after the end-of-file record of line 2.", 4},
        {"TextAfterTheEndRecord", Lines({d0, kEnd}) + "garbage",
         "Line 3: there is more after the end-of-file record of line 2.", 3},
        {"ANonHexCharacter", Lines({d0, nonHex, kEnd}),
         "Line 2, column 12: 'G' is not a hex digit.", 2},
        {"ANulByte", Lines({d0}) + std::string(":10\0", 4) + "\n" + kEnd,
         "Line 2, column 4: byte 0x00 is not a hex digit.", 2},
        {"TrailingSpaces", Lines({d0 + "  ", kEnd}),
         "Line 1, column 44: a space is not a hex digit.", 1},
        {"ALengthFieldTooLarge", Lines({d0, lengthTooLarge, kEnd}),
         "Line 2: the record is cut short: its length field says 17 data bytes, it holds 16.", 2},
        {"ALengthFieldTooSmall", Lines({d0, lengthTooSmall, kEnd}),
         "Line 2: the length field says 15 data bytes, the record holds 16.", 2},
        {"OverlappingRecords", Lines({d0, d1, Data(0x0118, 4), kEnd}),
         "Line 3: its data at 0x0118-0x011B overlaps data given before, on lines 1 to 2.", 3},
        {"ARecordGivenTwice", Lines({d0, d1, d2, d1, kEnd}),
         "Line 4: its data at 0x0110-0x011F overlaps data given before, on lines 1 to 3.", 4},
        {"OverlapByASegmentAndALinearAddress", Lines({Linear(1), d0, Segment(0x1000), d0, kEnd}),
         "Line 4: its data at 0x00010100-0x0001010F overlaps data given before, on line 2.", 4},
        {"AnOffsetThatWrapsOntoEarlierData", Lines({Data(0x0000, 8), Data(0xFFF8, 16), kEnd}),
         "Line 2: its data at 0x0000-0x0007 overlaps data given before, on line 1.", 2},
        {"AnUnknownRecordType", Lines({d0, Record(0x06, 0, {1, 2}), kEnd}),
         "Line 2: record type 06 is unknown (types run from 00 to 05).", 2},
        {"AnExtendedAddressOfTheWrongSize", Lines({Record(0x04, 0, {0, 1, 2}), d0, kEnd}),
         "Line 1: a type 04 record has 2 data bytes, this one has 3.", 1},
        {"AnEndRecordWithData", Lines({d0, Record(0x01, 0, {0})}),
         "Line 2: an end-of-file record carries no data, this one has 1 byte.", 2},
        {"ALineThatIsNoRecord", Lines({d0, "S1130000285F245F2212226A000424290008237C2A", kEnd}),
         "Line 2: a record starts with ':', this line starts with 'S'.", 2},
        {"ARecordAfterLeadingSpaces", Lines({d0, "  " + d1, kEnd}),
         "Line 2: the record does not start at the beginning of its line.", 2},
        {"ACarriageReturnInsideALine", Lines({d0, d1.substr(0, 9) + "\r" + d1.substr(9), kEnd}),
         "Line 2: a carriage return stands in the middle of the line.", 2},
        {"AColonAlone", Lines({d0, ":", kEnd}), "Line 2: the record ends right after its ':'.", 2},
        {"ARecordTooShort", Lines({d0, ":0000", kEnd}),
         "Line 2: the record is too short: it has 2 bytes, a record has at least 5.", 2},
        // A DOS editor's end-of-file byte (or several) closes the text.
        {"ADosEndByteAfterTheEndRecord", Lines({d0, kEnd}, "\r\n") + "\x1a", ""},
        {"DosEndBytesWithoutALastLineEnd", Lines({d0}) + kEnd + "\n\x1a\x1a", ""},
        {"TextAfterTheDosEndByte", Lines({d0, kEnd}) + "\x1a" + d1,
         "Line 3: there is more after the DOS end-of-file byte (1A) that follows the end-of-file "
         "record of line 2.",
         3},
        {"ADosEndByteBeforeTheEndRecord", Lines({d0}) + "\x1a\n" + kEnd,
         "Line 2: a record starts with ':', this line starts with byte 0x1A.", 2},
    };
}

class IntelHexFile : public ::testing::TestWithParam<Row> {};

TEST_P(IntelHexFile, NamesItsFirstFaultAndLineHoweverTheTextIsCut) {
    const Row& row = GetParam();
    // One more than the size feeds the whole text at once; 1 puts a cut between every two
    // characters, so also inside CR LF and inside a digit pair; 7 and 64 cut at shifting places.
    for (size_t piece : {row.text.size() + 1, size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
        // The check gathers state from Feed to Feed, so each piece size needs a new one.
        IntelHexCheck check;
        for (size_t at = 0; at < row.text.size(); at += piece)
            check.Feed(std::string_view(row.text).substr(at, piece));
        // Only Finish can tell that the end record is missing, since more text could follow until
        // then.
        const IntelHexCheck::Result result = check.Finish();
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(result.ok, row.fault.empty());
        EXPECT_EQ(result.fault, row.fault);
        EXPECT_EQ(result.faultLine, row.line);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IntelHexFile, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.name; });

TEST(IntelHexCheck, CountsTheDataAndItsAddressRange) {
    const IntelHexCheck::Result gaps =
        IntelHexCheck::Check(Lines({Data(0x0200), Data(0x0100, 4), Data(0x0300, 8), kEnd}));
    ASSERT_TRUE(gaps.ok) << gaps.fault;
    EXPECT_EQ(gaps.dataBytes, 28u);
    // The lowest address comes from the second record, so the range must not rely on file order.
    EXPECT_EQ(gaps.lowAddress, 0x0100u);
    // The range includes its last byte: 0x0300 + 8 - 1.
    EXPECT_EQ(gaps.highAddress, 0x0307u);
    EXPECT_EQ(gaps.records, 4);
    EXPECT_EQ(gaps.lines, 4);

    const IntelHexCheck::Result high = IntelHexCheck::Check(
        Lines({Linear(0x0800), Data(0xFFF0), Linear(0x0801), Data(0x0000), kEnd}));
    ASSERT_TRUE(high.ok) << high.fault;
    // 0x0800 forms the upper half and 0xFFF0 the lower; the second block starts at 0x08010000,
    // right after the first.
    EXPECT_EQ(high.lowAddress, 0x0800FFF0u);
    EXPECT_EQ(high.highAddress, 0x0801000Fu);
}

TEST(IntelHexCheck, TheSampleFirmwareOfTheDemoPasses) {
    // The file ./run offers, as its build makes it.
    std::FILE* f = std::fopen(VF_SAMPLE_HEX, "rb");
    ASSERT_NE(f, nullptr) << VF_SAMPLE_HEX;
    IntelHexCheck check;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) check.Feed(buffer, n);
    std::fclose(f);
    const IntelHexCheck::Result result = check.Finish();
    EXPECT_TRUE(result.ok) << result.fault;
    // Overlaps are refused, so this many bytes between 0 and size - 1 also means an image without
    // gaps.
    EXPECT_EQ(result.dataBytes, velkor::sim::SampleFirmware::kDefaultSize);
    EXPECT_EQ(result.lowAddress, 0u);
    EXPECT_EQ(result.highAddress, velkor::sim::SampleFirmware::kDefaultSize - 1);
}

TEST(IntelHexCheck, ImagesAboveFourGigabytesMinusOneDoNotWrapIntoZero) {
    // The last byte of the 32-bit space, then the first: no overlap.
    const std::string text = Lines({Data(0x0000, 1), Linear(0xFFFF), Data(0xFFF0, 16), kEnd});
    const IntelHexCheck::Result result = IntelHexCheck::Check(text);
    EXPECT_TRUE(result.ok) << result.fault;
    EXPECT_EQ(result.highAddress, 0xFFFFFFFFu);
}

TEST(IntelHexCheck, AnEncodedImageOfAMegabytePassesWithMergedRanges) {
    // 0x100000 bytes from 0x00100000 span sixteen 64 KiB blocks, so the image cannot be addressed
    // without extended address records.
    const std::vector<uint8_t> image = velkor::sim::SampleFirmware::Image(1 << 20);
    const IntelHexCheck::Result result =
        IntelHexCheck::Check(velkor::sim::IntelHex::Encode(image, 0x00100000));
    EXPECT_TRUE(result.ok) << result.fault;
    EXPECT_EQ(result.dataBytes, image.size());
    EXPECT_EQ(result.lowAddress, 0x00100000u);
    EXPECT_EQ(result.highAddress, 0x001FFFFFu);
}

}  // namespace
