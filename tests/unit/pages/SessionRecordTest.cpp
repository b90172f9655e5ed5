// The session record: every byte the device sent, in order, however much and
// however it came (past what memory keeps, read back between appends), and
// a header whose names cannot forge or garble its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pages/SessionRecord.h"

namespace {

std::string Body(const SessionRecord& record) {
    const std::string text = record.Text();
    const size_t at = text.find(SessionRecord::kOutputLine);
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos
               ? std::string()
               : text.substr(at + std::string(SessionRecord::kOutputLine).size());
}

TEST(SessionRecord, KeepsEveryByteInOrderPastWhatMemoryHoldsAndWhileItIsRead) {
    // All 256 byte values, NUL included, in blocks of every size, read back
    // now and then while more comes.
    SessionRecord record;
    record.Begin({});
    std::mt19937 random(7);
    std::string sent;
    while (sent.size() < 3 * SessionRecord::kMemoryBytes) {
        std::string block(1 + random() % 5000, '\0');
        for (char& c : block) c = static_cast<char>(random() % 256);
        record.AppendDevice(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        sent += block;
        if (random() % 40 == 0) {
            ASSERT_TRUE(Body(record) == sent) << "after " << sent.size() << " bytes";
        }
    }
    EXPECT_EQ(record.DeviceBytes(), sent.size());
    EXPECT_TRUE(Body(record) == sent);
    // Streamed in pieces, the same bytes; a sink that refuses stops it.
    std::string streamed;
    EXPECT_TRUE(record.WriteTo([&](const char* bytes, size_t count) {
        streamed.append(bytes, count);
        return true;
    }));
    EXPECT_TRUE(streamed == record.Text());
    int calls = 0;
    EXPECT_FALSE(record.WriteTo([&](const char*, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    // A new flash, a new record.
    record.Begin({});
    EXPECT_EQ(record.DeviceBytes(), 0u);
    EXPECT_EQ(Body(record), "");
}

// What --log streams: the header when a record begins, then each byte as it
// is stored, device's and notes alike; past what memory keeps as well.
TEST(SessionRecord, AFollowerGetsTheHeaderThenEveryByteAsItIsStored) {
    SessionRecord record;
    std::string followed;
    int begun = 0;
    record.Follow({[&](const std::string& header) {
                       ++begun;
                       followed = header;
                   },
                   [&](const char* bytes, size_t count) {
                       followed.append(bytes, count);
                       return true;
                   }});
    record.Begin({});
    std::mt19937 random(11);
    while (record.DeviceBytes() < 2 * SessionRecord::kMemoryBytes) {
        std::string block(1 + random() % 3000, '\0');
        for (char& c : block) c = static_cast<char>(random() % 256);
        record.AppendDevice(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        if (random() % 50 == 0) record.AppendNote("\r\n[velkor-flash] a note\r\n");
        if (random() % 40 == 0) {
            ASSERT_TRUE(followed == record.Text());
        }
    }
    EXPECT_EQ(begun, 1);
    EXPECT_TRUE(followed == record.Text());
    // The closing is the end's, written by whoever writes the whole log.
    record.SetClosing("--- end ---\n");
    EXPECT_TRUE(followed + "--- end ---\n" == record.Text());
}

TEST(SessionRecord, HeaderNamesAreShownInVisibleForm) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/ann/fw.hex", "/home/ann/fw.hex"},
        {"fw\nPort:          COM9", "fw\\nPort:          COM9"},
        {"a\x1b[2Jb\r\tc", "a\\x1b[2Jb\\r\\tc"},
        {"C:\\fw\\new.hex", "C:\\\\fw\\\\new.hex"},
        {"Grüße-ファーム.hex", "Grüße-ファーム.hex"},  // UTF-8 as it is
        {"bad\xc3(\xff\x7f.hex", "bad\\xc3(\\xff\\x7f.hex"},
        {std::string("n\0ul", 4), "n\\x00ul"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionRecord::Visible(c.name), c.shown);
        SessionRecord record;
        SessionRecord::Facts facts;
        facts.filePath = c.name;
        facts.portLine = "COM1, " + c.name;
        facts.baud = 19200;
        facts.fileLength = 10;
        record.Begin(facts);
        const std::string header = record.Header();
        EXPECT_NE(header.find("Firmware file: " + c.shown + "\n"), std::string::npos) << header;
        EXPECT_NE(header.find("Port:          COM1, " + c.shown + "\n"), std::string::npos);
        // Seven lines, whatever the names hold.
        EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 7) << header;
        EXPECT_EQ(header.find('\x1b'), std::string::npos);
    }
}

TEST(SessionRecord, TheJumperFactIsKeptForWhoeverTellsTheEnd) {
    SessionRecord record;
    record.Begin({});
    EXPECT_EQ(record.JumperAfterBytes(), -1);
    record.NoteJumper(2048, 5000);
    EXPECT_EQ(record.JumperAfterBytes(), 2048);
    EXPECT_EQ(record.JumperFileBytes(), 5000);
    record.Begin({});
    EXPECT_EQ(record.JumperAfterBytes(), -1);
}

}  // namespace
