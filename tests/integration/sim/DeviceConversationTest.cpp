// The simulated VELKOR seen from the wizard's end of a pseudo-terminal: the
// conversation of a good firmware update, the speed check, and what the port
// itself must survive.
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "SimFixture.h"

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened yields an empty string, not an error, so callers have to check the
// contents.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Makes the device's byte vector comparable with the strings the tests send.
std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

using DeviceConversation = SimFixture;

TEST_F(DeviceConversation, BannerEndsInThePromptAndBytesSentWhileOffAreLost) {
    Connect(Fast());
    ASSERT_TRUE(m_line.Write("Y"));  // nobody is listening yet
    // The device takes its input in its own time. Powering on before it has recorded the ignored
    // byte could let that Y count as the answer to the prompt.
    ASSERT_TRUE(m_device->WaitFor(
        [&] {
            for (const auto& e : m_device->Events()) {
                if (e.kind == Device::EventKind::kIgnored) return true;
            }
            return false;
        },
        kLong));
    EXPECT_EQ(m_device->GetPhase(), Device::Phase::kOff);

    ASSERT_TRUE(m_device->PowerOn());
    ASSERT_TRUE(m_line.ReadUntil("N)", kLong));
    // The prompt closes the banner, and the wizard sees it whole in one read.
    const std::string& text = m_line.Received();
    EXPECT_EQ(text.substr(text.find("N)")), "N)? ");
    EXPECT_TRUE(m_line.InOneBurst("N)"));
    // No FILE and a Y count of zero show that the early Y was dropped, not kept for the prompt.
    EXPECT_EQ(text.find("FILE"), std::string::npos);
    EXPECT_EQ(m_device->YCount(), 0);
    EXPECT_EQ(m_device->GetPhase(), Device::Phase::kPrompt);
}

TEST_F(DeviceConversation, SampleHexImageArrivesWithAStarPerPieceAndJumperAtTheEndRecord) {
    const std::string hex = ReadFile(VF_SAMPLE_HEX);
    // Catches a missing sample, which would read as empty, and makes sure that the image spans
    // more than 32 pieces.
    ASSERT_GT(hex.size(), 32u * 1024u);
    Device::Options options = Fast();
    options.imagePath = m_dir + "/received.hex";
    Connect(options);
    termios before{};
    ASSERT_TRUE(m_line.GetSettings(&before));

    ReachFileRequest();
    EXPECT_TRUE(m_line.InOneBurst("FILE"));
    EXPECT_EQ(m_device->YCount(), 1);

    // Rounds up so that a short last piece counts: 2500 bytes would give 3523 / 1024 = 3.
    const size_t pieces = (hex.size() + 1023) / 1024;
    for (size_t i = 0; i < pieces; ++i) {
        // Marks the end of what has been read so far, so that the star for an earlier piece cannot
        // pass for the answer to this one.
        const size_t mark = m_line.Received().size();
        SendPiece(hex.substr(i * 1024, 1024));
        if (i + 1 < pieces) {
            ASSERT_TRUE(m_line.ReadUntil("*", kLong, mark)) << "piece " << i + 1;
        }
    }
    ASSERT_TRUE(m_line.ReadUntil("JUMPER", kLong));
    EXPECT_TRUE(m_line.InOneBurst("JUMPER"));

    const std::string& said = m_line.Received();
    const size_t fileAt = said.find("FILE");
    const size_t jumperAt = said.find("JUMPER");
    // The last piece is short: it gets no star, only the end of flashing.
    EXPECT_EQ(std::count(said.begin() + static_cast<long>(fileAt),
                         said.begin() + static_cast<long>(jumperAt), '*'),
              static_cast<long>(hex.size() / 1024));
    EXPECT_EQ(said.find("ERROR"), std::string::npos);
    // Rounds down, unlike pieces above, because only full pieces earn a star: 2500 bytes would
    // give 2.
    EXPECT_EQ(m_device->StarsSent(), static_cast<int>(hex.size() / 1024));
    EXPECT_EQ(m_device->PiecesReceived(), static_cast<int>(pieces));
    EXPECT_TRUE(m_device->ImageEnded());
    EXPECT_EQ(m_device->YCount(), 1);
    EXPECT_EQ(Bytes(m_device->Image()), hex);
    EXPECT_EQ(ReadFile(options.imagePath), hex);
    // What the device says it sent equals what the line received, so nothing was lost or changed
    // on the way.
    EXPECT_EQ(m_device->Sent(), said);

    // The device only ever read the line's settings: they are still ours.
    termios after{};
    ASSERT_TRUE(m_line.GetSettings(&after));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), B19200);
}

TEST_F(DeviceConversation, GivenImageSizeEndsABinaryImage) {
    Device::Options options = Fast();
    options.imageSize = 2500;
    options.pieceIdleMs = 10'000;  // the size alone must end the last piece
    Connect(options);
    ReachFileRequest();
    std::string image(2500, '\0');
    // Because 7 is odd, any 256 indexes in a row give all byte values once. The first 'Y' (89)
    // falls at index 122 and the first '*' (42) at index 225.
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 7 + 3) & 0xff);  // binary, with 'Y' and '*' in it
    }
    // The pieces are 1024, 1024 and 452 bytes long, since substr stops at the end of the image.
    for (size_t at : {0u, 1024u, 2048u}) {
        SendPiece(image.substr(at, 1024));
    }
    ASSERT_TRUE(m_line.ReadUntil("JUMPER", kLong));
    // Counting starts at FILE, so a star in the banner would not be included.
    const std::string said = m_line.Received().substr(m_line.Received().find("FILE"));
    // The two full pieces get a star each. The third reaches byte 2500, and JUMPER answers it
    // instead.
    EXPECT_EQ(std::count(said.begin(), said.end(), '*'), 2);
    EXPECT_EQ(m_device->PiecesReceived(), 3);
    EXPECT_EQ(m_device->YCount(), 1);  // the image's own 'Y' bytes are data
    EXPECT_EQ(Bytes(m_device->Image()), image);
}

TEST_F(DeviceConversation, WizardClosingAndReopeningThePortIsNotAHangUp) {
    Connect(Fast());
    ReachFileRequest();
    SendPiece(std::string(1024, 'a'));
    ASSERT_TRUE(m_line.ReadUntil("*", kLong));
    m_line.Close();
    ASSERT_TRUE(m_line.Open(m_device->SlavePath(), 19200));
    // Taken after the reopening, so the star for the first piece cannot satisfy the wait below.
    const size_t mark = m_line.Received().size();
    SendPiece(std::string(1024, 'b'));
    ASSERT_TRUE(m_line.ReadUntil("*", kLong, mark));
    EXPECT_FALSE(m_device->HungUp());
    // Two pieces, not one, show that the conversation went on where it was and did not start over.
    EXPECT_EQ(m_device->PiecesReceived(), 2);
}

TEST_F(DeviceConversation, PowerCycleStartsANewConversation) {
    Connect(Fast());
    ReachFileRequest();
    SendPiece(std::string(1024, 'a'));
    // Taken before the power cycle, so the prompt of the first banner is not found again.
    const size_t mark = m_line.Received().size();
    // The device is already running, so this call is the power cycle: it must show the prompt
    // again and clear the image, the piece count and the Y count.
    ASSERT_TRUE(m_device->PowerOn());
    ASSERT_TRUE(m_line.ReadUntil("N)", kLong, mark));
    EXPECT_EQ(m_device->GetPhase(), Device::Phase::kPrompt);
    EXPECT_TRUE(m_device->Image().empty());
    EXPECT_EQ(m_device->PiecesReceived(), 0);
    EXPECT_EQ(m_device->YCount(), 0);
}

// The line at the other speed: the device neither hears nor is heard, and
// nothing that could pass for an answer reaches the wizard.
struct SpeedCase {
    // The speed the device is set to, and below it the speed the wizard's end opens the line with.
    int device;
    int line;
};

// GoogleTest finds this by the argument's type and uses it to print the row when a case fails.
void PrintTo(const SpeedCase& row, std::ostream* out) { *out << row.device << " on " << row.line; }

class WrongSpeed : public SimFixture, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(WrongSpeed, IsRefusedUntilTheLineIsSetRight) {
    Device::Options options = Fast();
    options.baud = GetParam().device;
    Connect(options, GetParam().line);
    ASSERT_TRUE(m_device->PowerOn());
    // The phase is asked of the device itself, because at the wrong speed no banner reaches the
    // line to wait for.
    ASSERT_TRUE(
        m_device->WaitFor([&] { return m_device->GetPhase() == Device::Phase::kPrompt; }, kLong));
    ASSERT_TRUE(m_line.Write("Y"));
    // The refused count proves that the Y got as far as the device. Without it, the silence
    // checked next could just mean that the byte had not arrived yet.
    ASSERT_TRUE(m_device->WaitFor([&] { return m_device->RefusedBytes() == 1; }, kLong));
    // Silence has no event to wait for, so the line is listened to for a fixed time.
    m_line.ReadFor(50ms);
    EXPECT_EQ(m_line.Received(), "");
    EXPECT_EQ(m_device->Sent(), "");
    EXPECT_EQ(m_device->YCount(), 0);
    EXPECT_EQ(m_device->GetPhase(), Device::Phase::kPrompt);

    // Same device, same port, right speed: it answers.
    ASSERT_TRUE(m_line.SetSpeed(GetParam().device));
    // The refused Y was never counted, so this one brings the count to 1.
    ASSERT_TRUE(m_line.Write("Y"));
    EXPECT_TRUE(m_line.ReadUntil("FILE", kLong));
    EXPECT_EQ(m_device->YCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, WrongSpeed,
                         ::testing::Values(SpeedCase{19200, 38400}, SpeedCase{38400, 19200},
                                           SpeedCase{19200, 9600}),
                         [](const auto& row) {
                             // Builds names such as Device19200Line38400. GoogleTest requires them
                             // to be unique and to hold only letters, digits and underscores.
                             return "Device" + std::to_string(row.param.device) + "Line" +
                                    std::to_string(row.param.line);
                         });

}  // namespace
