// The demo's firmware file: valid Intel HEX, about 32 KiB of data, the same
// bytes on every build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

using velkor::sim::IntelHex;
using velkor::sim::SampleFirmware;

// Result of reading one HEX text. The map is keyed by absolute address, so its size counts
// distinct addresses, and a byte written twice to one address counts once.
struct Parsed {
    std::map<uint32_t, uint8_t> memory;
    int extendedRecords = 0;
    bool endLast = false;
    // Empty means the whole text was accepted. Parse returns at the first problem, so the other
    // fields then hold only what came before it.
    std::string error;
};

// A reader written from the format, independent of the writer.
Parsed Parse(const std::string& text) {
    Parsed out;
    std::istringstream in(text);
    std::string line;
    // Upper half of the address, kept across data records until the next type 04 record replaces
    // it. It starts at 0, so a file without such a record loads from the bottom of memory.
    uint32_t upper = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) {
            out.error = "record after the end record";
            return out;
        }
        if (line.empty() || line.back() != '\r') {
            out.error = "line does not end in CR LF: " + line;
            return out;
        }
        line.pop_back();
        // The shortest record is a colon and five bytes (count, two of address, type, checksum),
        // which makes 11 characters. Whole bytes after the colon always give an odd length.
        if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
            out.error = "malformed record: " + line;
            return out;
        }
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            const std::string pair = line.substr(i, 2);
            // This check must precede std::stoul, which would accept lower-case digits and throw
            // on text that is not hex.
            if (pair.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
                out.error = "not upper-case hex: " + line;
                return out;
            }
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        }
        uint8_t sum = 0;
        for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
        // The checksum byte brings the sum of the record to 0 modulo 256: 02 01 00 00 01 02 adds
        // up to 06, and FA completes 0x100.
        if (sum != 0 || bytes.size() != bytes[0] + 5u) {
            out.error = "bad checksum or length: " + line;
            return out;
        }
        const uint32_t offset = (bytes[1] << 8) | bytes[2];
        switch (bytes[3]) {
            case 0x00:
                // Ending exactly on the boundary is allowed: offset 0xFFF0 with 16 bytes gives
                // 0x10000 and passes, with 17 it does not.
                if (offset + bytes[0] > 0x10000) {
                    out.error = "data record crosses 64 KiB: " + line;
                    return out;
                }
                for (size_t i = 0; i < bytes[0]; ++i) {
                    out.memory[upper + offset + static_cast<uint32_t>(i)] = bytes[4 + i];
                }
                break;
            case 0x04:
                upper = static_cast<uint32_t>((bytes[4] << 8) | bytes[5]) << 16;
                ++out.extendedRecords;
                break;
            case 0x01:
                ended = true;
                break;
            default:
                out.error = "unexpected record type: " + line;
                return out;
        }
    }
    out.endLast = ended;
    return out;
}

TEST(SampleFirmware, BuiltFileIsValidHexOf32KiBAndTheSameEveryTime) {
    // Binary mode keeps CR LF as stored, which the length and the text comparison below depend on.
    std::ifstream file(VF_SAMPLE_HEX, std::ios::binary);
    ASSERT_TRUE(file) << VF_SAMPLE_HEX;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const Parsed parsed = Parse(text);
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.endLast);
    // With 32768 distinct addresses, the lowest 0 and the highest 32767, there can be no gap.
    ASSERT_EQ(parsed.memory.size(), 32u * 1024u);
    EXPECT_EQ(parsed.memory.begin()->first, 0u);
    EXPECT_EQ(parsed.memory.rbegin()->first, 32u * 1024u - 1);
    // A full record takes 1 + 2 * (5 + 16) + 2 = 45 characters, and 2048 of them carry 32768
    // bytes.
    EXPECT_EQ(text.size(), 2048u * 45u + 13u);  // 16-byte records, CR LF, end record
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    // What the build made is what the generator makes now.
    EXPECT_EQ(text, IntelHex::Encode(SampleFirmware::Image()));
}

TEST(SampleFirmware, EncodingAcross64KiBUsesExtendedAddressesAndRoundTrips) {
    const std::vector<uint8_t> data = SampleFirmware::Image(70'000, 42);
    EXPECT_NE(SampleFirmware::Image(70'000, 43), data);
    // The bases cover a start at zero, a start 8 bytes below a 64 KiB boundary, and a start whose
    // upper half is already nonzero.
    for (uint32_t base : {0x0000u, 0xfff8u, 0x08001234u}) {
        const Parsed parsed = Parse(IntelHex::Encode(data, base));
        ASSERT_EQ(parsed.error, "") << base;
        EXPECT_TRUE(parsed.endLast);
        ASSERT_EQ(parsed.memory.size(), data.size());
        // Samples are enough once the sizes agree. The stride of 997 is odd, so the samples fall
        // on varying positions within 16-byte records.
        for (size_t i = 0; i < data.size(); i += 997) {
            ASSERT_EQ(parsed.memory.at(base + static_cast<uint32_t>(i)), data[i])
                << base << " " << i;
        }
        const uint32_t last = base + static_cast<uint32_t>(data.size()) - 1;
        // One extended record per boundary crossed, plus one up front when the base lies above the
        // first 64 KiB. Base 0xfff8 ends at 0x21167 and needs 2; base 0x08001234 ends at
        // 0x080123A3 and needs 1 + 1.
        const int expected = static_cast<int>((last >> 16) - (base >> 16)) + (base >> 16 ? 1 : 0);
        EXPECT_EQ(parsed.extendedRecords, expected) << base;
    }
}

TEST(SampleFirmware, EmptyImageIsJustTheEndRecord) {
    EXPECT_EQ(IntelHex::Encode({}), ":00000001FF\r\n");
    EXPECT_EQ(IntelHex::Encode({0x01, 0x02}, 0x0100), ":020100000102FA\r\n:00000001FF\r\n");
}

}  // namespace
