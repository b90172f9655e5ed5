// velkor-flash --check against Intel HEX written by another tool: srecord's
// srec_cat makes the files (record sizes of 16, 32 and 255 bytes, extended
// linear and extended segment addresses, start-address records, holes, the
// top of the address space, lower-case digits, CRLF, LF and no final line
// end), and srecord's own srec_info says what they hold. Every one is
// accepted (exit 0) with srec_info's data byte count and address range;
// the same files broken in one record (checksum, length, type, digit count)
// or without their end record are refused (exit 8), the line named.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A status of -1 means the command could not be started or its shell did not exit normally. No row
// expects -1, so such a run can't pass for a 0 or an 8.
struct Ran {
    int status = -1;
    std::string output;
};

// A command through the shell; its standard output and its exit status.
Ran Shell(const std::string& command) {
    Ran run;
    // popen hands over standard output alone, so callers that want error messages in the output
    // add 2>&1 to the command.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // pclose returns a wait status, not the exit code: it has to go through WIFEXITED and
    // WEXITSTATUS before it can be compared with 0 or 8.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Makes one shell word of any text without NUL bytes. A single quote can't stand inside single
// quotes, so the word is closed, an escaped quote added and the word reopened: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Binary mode keeps CR and LF as they are on disk, which the line-end rows and the size comparison
// depend on. A file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed at the end
// of the statement, before a later shell command opens the file.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What srec_info says the file holds: its data ranges, both ends included.
struct Ranges {
    uint64_t dataBytes = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    size_t count = 0;
};

// Reads srec_info's report line by line and sums the address ranges of its data section. The
// expected values thus come from a tool other than the program under test.
Ranges SrecInfo(const fs::path& file) {
    const Ran info = Shell("srec_info " + Quote(file.string()) + " -intel 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    Ranges r;
    const std::regex range("([0-9A-Fa-f]+) - ([0-9A-Fa-f]+)");
    std::istringstream lines(info.output);
    std::string line;
    // Ranges after the first stand on indented lines below "Data:", so the flag stays set until a
    // line starts with something other than a space. Hex pairs in other sections are not counted.
    bool data = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Data:", 0) == 0)
            data = true;
        else if (!line.empty() && line[0] != ' ')
            data = false;
        std::smatch m;
        if (!data || !std::regex_search(line, m, range)) continue;
        const uint64_t from = std::stoull(m[1].str(), nullptr, 16);
        const uint64_t to = std::stoull(m[2].str(), nullptr, 16);
        // The lowest address is taken from the first range and the highest from the last one read,
        // which relies on the ranges being listed in ascending order.
        if (r.count == 0) r.low = from;
        r.high = to;
        // Both ends belong to the range, hence the 1: 0100 - 01FF gives 0x1FF - 0x100 + 1 = 256
        // bytes.
        r.dataBytes += to - from + 1;
        ++r.count;
    }
    return r;
}

// A number field of --check's JSON.
long long JsonNumber(const std::string& json, const std::string& key) {
    // The pattern wants exactly one space after the colon, and the key goes into the expression
    // unescaped, so it must hold no regex characters. A missing field gives -1, which no expected
    // count or address equals.
    const std::regex field("\"" + key + "\": (-?[0-9]+)");
    std::smatch m;
    if (!std::regex_search(json, m, field)) return -1;
    return std::stoll(m[1].str());
}

// A missing field and an empty value both come back as an empty string. The value ends at the
// first double quote, even an escaped one.
std::string JsonString(const std::string& json, const std::string& key) {
    const std::regex field("\"" + key + "\": \"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(json, m, field)) return {};
    return m[1].str();
}

// Gives each test its own temporary directory and stops it early if the srecord tools are absent.
// A fatal failure in SetUp skips the test body, but TearDown still runs.
class FileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v srec_cat && command -v srec_info").status != 0)
            FAIL() << "srec_cat and srec_info are missing: tools/ensure-packages.sh installs "
                      "srecord";
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vf-check-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing. The directory name is
        // still empty if SetUp stopped before making one.
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }

    // n random bytes in a binary file of its own.
    std::string Data(size_t n, unsigned seed) {
        // mt19937 gives the same sequence for the same seed everywhere, so a failure can be
        // repeated with the same bytes. The seed also names the file: a second call with the same
        // seed in one test overwrites the first file.
        std::mt19937 random(seed);
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const fs::path path = dir / ("data" + std::to_string(seed) + ".bin");
        WriteAll(path, bytes);
        return path.string();
    }

    // Error output is merged in, so a failed expectation shows it too. The program's path is not
    // quoted and must be free of spaces and shell characters.
    Ran Check(const fs::path& file) {
        return Shell(std::string(VF_WIZARD_PATH) + " --check " + Quote(file.string()) +
                     " --json 2>&1");
    }

    fs::path dir;
};

struct Made {
    const char* name;
    // srec_cat's inputs and output options; $A, $B, $C are data files.
    const char* command;
    // A record the file must hold for the row to mean anything (upper case).
    const char* holds;
    // A change made to the text after srec_cat has written it and after the search for the record
    // in holds, which is why holds can stay in upper case.
    enum class After { kNothing, kLowerCase, kNoFinalLineEnd } after = After::kNothing;
};

// The records in holds prove that srec_cat used the form the row is about. For example, 0x1FF00
// plus 70000 bytes ends at 0x3106F and so crosses 0x20000: the linear form announces that with
// type 04 and 0002, the segment form with type 02 and 2000, which is 0x20000 / 16.
const Made kMade[] = {
    {"records of 16 bytes", "$A -binary -o OUT -intel -output_block_size=16", ":10000000"},
    {"records of 32 bytes", "$A -binary -o OUT -intel -output_block_size=32", ":20000000"},
    {"records of 255 bytes", "$A -binary -o OUT -intel -output_block_size=255", ":FF000000"},
    {"extended linear addresses across 64 KiB",
     "$B -binary -offset 0x1FF00 -o OUT -intel -address-length=4", ":020000040002"},
    {"extended segment addresses", "$B -binary -offset 0x1FF00 -o OUT -intel -address-length=3",
     ":020000022000"},
    {"a start linear address",
     "$A -binary -offset 0x12340 -execution-start-address=0x12345 -o OUT -intel "
     "-address-length=4",
     ":0400000500012345"},
    {"a start segment address",
     "$A -binary -offset 0x12340 -execution-start-address=0x12345 -o OUT -intel "
     "-address-length=3",
     ":0400000300012345"},
    {"holes",
     "$A -binary -offset 0x100 $C -binary -offset 0x8000 $A -binary -offset 0x30000 -o OUT "
     "-intel",
     ":020000040003"},
    {"the top of the address space", "$C -binary -offset 0xFFFFFF00 -o OUT -intel",
     ":02000004FFFF"},
    {"16-bit addresses only", "$A -binary -o OUT -intel -address-length=2", ":00000001FF"},
    {"lower-case digits", "$A -binary -offset 0x12340 -o OUT -intel", ":020000040001",
     Made::After::kLowerCase},
    {"CRLF line ends", "$A -binary -o OUT -intel -line-termination=crlf", "FF\r\n"},
    {"LF line ends", "$A -binary -o OUT -intel -line-termination=nl", ":00000001FF\n"},
    {"no final line end", "$A -binary -o OUT -intel -line-termination=crlf", ":00000001FF",
     Made::After::kNoFinalLineEnd},
};

TEST_F(FileCheck, IntelHexWrittenBySrecCatIsAcceptedWithWhatSrecInfoSays) {
    // The sizes matter: 70000 bytes are more than 64 KiB, so $B has to cross a boundary, and 256
    // bytes from 0xFFFFFF00 end exactly at 0xFFFFFFFF.
    const std::string a = Data(3000, 1), b = Data(70000, 2), c = Data(256, 3);
    int n = 0;
    for (const Made& made : kMade) {
        SCOPED_TRACE(made.name);
        const fs::path out = dir / ("made" + std::to_string(++n) + ".hex");
        std::string command = made.command;
        // The inner loop repeats the search because a placeholder can occur more than once, as $A
        // does in the "holes" row.
        for (const auto& [from, to] :
             {std::pair{"$A", a}, {"$B", b}, {"$C", c}, {"OUT", out.string()}})
            for (size_t at; (at = command.find(from)) != std::string::npos;)
                command.replace(at, std::string(from).size(), Quote(to));
        const Ran output = Shell("srec_cat " + command + " 2>&1");
        ASSERT_EQ(output.status, 0) << command << "\n" << output.output;
        // Measured on srec_cat's own file, before the text is altered. Neither a change of case
        // nor a lost final line end alters the data, so the numbers still hold for the file
        // checked below.
        const Ranges info = SrecInfo(out);
        ASSERT_GT(info.dataBytes, 0u);
        std::string text = ReadAll(out);
        ASSERT_NE(text.find(made.holds), std::string::npos) << text.substr(0, 400);
        switch (made.after) {
            case Made::After::kNothing:
                break;
            case Made::After::kLowerCase:
                for (char& ch : text)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                break;
            case Made::After::kNoFinalLineEnd:
                // Strips CR as well as LF, since this row is made with CRLF and the text should
                // end on the last digit of the end record.
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                break;
        }
        WriteAll(out, text);
        if (made.after == Made::After::kLowerCase) {
            EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
            EXPECT_NE(text.find_first_of("abcdef"), std::string::npos);
        }
        if (made.after == Made::After::kNoFinalLineEnd) {
            EXPECT_NE(text.back(), '\n');
        }
        const Ran check = Check(out);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(JsonString(check.output, "kind"), "intel-hex") << check.output;
        EXPECT_EQ(JsonString(check.output, "verdict"), "send") << check.output;
        // Holes don't count as data: the "holes" row has 3000 + 256 + 3000 = 6256 bytes, though
        // its addresses run from 0x100 to 0x30BB7.
        EXPECT_EQ(JsonNumber(check.output, "data_bytes"), static_cast<long long>(info.dataBytes))
            << check.output;
        EXPECT_EQ(JsonNumber(check.output, "low_address"), static_cast<long long>(info.low))
            << check.output;
        EXPECT_EQ(JsonNumber(check.output, "high_address"), static_cast<long long>(info.high))
            << check.output;
        // The size is that of the text as rewritten, so line ends count and a stripped final one
        // does not.
        EXPECT_EQ(JsonNumber(check.output, "size"), static_cast<long long>(text.size()));
    }
}

// Lines of a text, line ends kept.
std::vector<std::string> LinesOf(const std::string& text) {
    // A last line without a line end is kept as it is, and an empty text gives no lines. Joined
    // again, the lines are the text byte for byte.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        const size_t to = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, to - from));
        from = to;
    }
    return lines;
}

// The record of a line (without ':' and line end) with its checksum made right.
std::string WithChecksum(std::string record) {
    // The old checksum, the last two digits, is dropped first, so the record must have at least
    // those two.
    record.resize(record.size() - 2);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < record.size(); i += 2)
        sum += std::stoul(record.substr(i, 2), nullptr, 16);
    char checksum[4];
    // The checksum brings the sum of all bytes to 0 modulo 256. For 00000001 the sum is 1, giving
    // FF; the outer mask turns 0x100 into 00 when the sum is already a multiple of 256.
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + checksum;
}

// Breaks one record in one way per row and expects the matching fault, for both line ends. Where a
// fault is not about the checksum or the digit count, the checksum is made right again, so that it
// can't be the reason for the refusal.
TEST_F(FileCheck, TheSameFilesBrokenInOneRecordAreRefusedWithTheLineNamed) {
    const std::string a = Data(3000, 4);
    for (const char* ending : {"crlf", "nl"}) {
        SCOPED_TRACE(ending);
        const fs::path good = dir / (std::string("good-") + ending + ".hex");
        const Ran made =
            Shell("srec_cat " + Quote(a) + " -binary -offset 0x12340 " +
                  "-execution-start-address=0x12345 -o " + Quote(good.string()) +
                  " -intel -output_block_size=32 -line-termination=" + ending + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        const std::vector<std::string> lines = LinesOf(ReadAll(good));
        ASSERT_GT(lines.size(), 20u);
        const std::string eol = std::string(ending) == "crlf" ? "\r\n" : "\n";
        // A data record in the middle: line 12 (counted from 1).
        const size_t k = 11;
        // Leaves the bare digits: the colon in front and one or two line end characters behind are
        // cut off.
        const std::string record = lines[k].substr(1, lines[k].size() - 1 - eol.size());
        // Digits 0 to 1 are the length, 2 to 5 the address and 6 to 7 the type, where 00 means
        // data. The edits below count on this layout.
        ASSERT_EQ(record.substr(6, 2), "00") << "line 12 is no data record";
        struct Broken {
            const char* name;
            std::string line;  // in place of line 12; empty: the end record goes
            std::string fault;
        };
        std::string badSum = record;
        // Changing one digit to another valid one guarantees a wrong checksum while the record
        // stays well formed.
        badSum.back() = badSum.back() == '0' ? '1' : '0';
        std::string longer = record;
        // 0x21 is 33, while the record keeps its 32 data bytes.
        longer.replace(0, 2, "21");  // one more byte than the record holds
        std::string type = WithChecksum(record.substr(0, 6) + "07" + record.substr(8));
        // Leaves out one digit of the data, which starts at digit 8. The 74 digits of a 32-byte
        // record become 73, an odd number.
        std::string digit = record.substr(0, 20) + record.substr(21);
        const Broken broken[] = {
            {"checksum", ":" + badSum + eol, "Line 12: the checksum is "},
            {"length", ":" + WithChecksum(longer) + eol,
             "Line 12: the record is cut short: its length field says 33 data bytes, it holds 32."},
            {"type", ":" + type + eol, "Line 12: record type 07 is unknown"},
            {"digit count", ":" + digit + eol, "Line 12: the record ends in the middle of a byte"},
            {"end record", "", "No end-of-file record"},
        };
        for (const Broken& b : broken) {
            SCOPED_TRACE(b.name);
            std::string text;
            for (size_t i = 0; i < lines.size(); ++i) {
                // The end record is expected to be the last line, so every line but that one is
                // copied.
                if (b.line.empty()) {
                    if (i + 1 < lines.size()) text += lines[i];
                } else {
                    text += i == k ? b.line : lines[i];
                }
            }
            const fs::path file = dir / (std::string("broken-") + b.name + ".hex");
            WriteAll(file, text);
            const Ran check = Check(file);
            EXPECT_EQ(check.status, 8) << check.output;
            EXPECT_EQ(JsonString(check.output, "verdict"), "ask") << check.output;
            // The closing quote is left out on purpose of the search text: the table holds the
            // start of each message, and the checksum message goes on after it.
            EXPECT_NE(check.output.find("\"fault\": \"" + b.fault), std::string::npos)
                << check.output;
            // A missing end record belongs to no line and is reported as 0; a missing field would
            // show as -1 and fail.
            EXPECT_EQ(JsonNumber(check.output, "fault_line"), b.line.empty() ? 0 : 12)
                << check.output;
        }
    }
}

// For a person: one fact a line, the same facts.
TEST_F(FileCheck, APersonReadsKindSizePiecesUploadTimeDigestAndVerdict) {
    const fs::path out = dir / "fw.hex";
    const Ran made = Shell("srec_cat " + Quote(Data(3000, 5)) + " -binary -offset 0x12340 -o " +
                           Quote(out.string()) + " -intel 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const Ran check = Shell(std::string(VF_WIZARD_PATH) + " --check " + Quote(out.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    // sha256sum prints the 64 hex digits of the digest before the file name, hence the substr
    // below.
    const Ran sum = Shell("sha256sum " + Quote(out.string()));
    const uintmax_t bytes = fs::file_size(out);
    // Rounds up, so a part piece counts as a whole one: 1024 bytes make 1 piece, 1025 make 2. The
    // same number serves as the seconds, one for each piece.
    const std::string pieces = std::to_string((bytes + 1023) / 1024);
    // The last address is 0x12340 + 3000 - 1 = 0x12EF7. The whole text is compared, so a changed
    // space or an added line fails the test.
    const std::string expected = "File:     " + out.string() +
                                 "\nKind:     Intel HEX, checked: 3000 data bytes at 0x00012340 to "
                                 "0x00012EF7\nSize:     " +
                                 std::to_string(bytes) + " bytes, " + pieces +
                                 " pieces of 1024 bytes, about " + pieces +
                                 " s to upload\nSHA-256:  " + sum.output.substr(0, 64) +
                                 "\nVerdict:  the wizard sends it without asking\n";
    EXPECT_EQ(check.output, expected);
}

}  // namespace
