// The whole wizard against the simulated VELKOR, one row per way a firmware
// update can go: the user steps through the pages, switches the device on
// (or not), and acts during the conversation; the row says what the flash
// page must end with, what the user must have been told, and what reached
// the device.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimWizardFixture.h"
#include "platform/ui/Win.h"
#include "res/Resources.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

using velkor::sim::Device;
using velkor::sim::IntelHex;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kUploading = "Uploading Flash Bios";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";
constexpr const char* kDeviceError = "Error with flash bios in VELKOR";
constexpr const char* kNoContact = "Error, cannot communicate with the VELKOR";
constexpr const char* kCancelled = "User canceled flash update, press OK to exit the Wizard";
constexpr const char* kFileProblem = "The wizard is having a problem opening your flash bios file";
constexpr const char* kLastProgress = "<last progress text>";

// What the user does once the flash page is up.
enum class Act {
    kSwitchOn,           // switches the device on and waits
    kLeaveOff,           // never switches it on
    kCancelAtSwitchOn,   // Cancel while the page asks for the switch-on
    kBackAtSwitchOn,     // Back at the same moment
    kCancelAfterPiece2,  // Cancel once two pieces have gone
    kShrinkAfterPiece1,  // the file is cut short once the first piece has gone
};

enum class FileKind { kRaw, kHex };

struct Row {
    const char* name;
    // How much faster than the wall the process clock runs. A row whose
    // answer comes after a piece runs slower: the device must answer within
    // the wizard's pause and one-second wait, which a loaded machine's
    // scheduling delays do not shrink with.
    double clockFactor;
    FileKind kind;
    int fileBytes;  // raw: the image size; hex: the bytes of data encoded
    int baud;
    std::function<void(Device::Options&)> faults;
    Act act;
    // The end state.
    const char* status;  // kLastProgress: the progress text of the last piece sent
    ui::LPARAM buttons;  // -1: the wizard closes, there is no end state to see
    std::vector<std::string> messages;
    int sentBytes;  // image bytes the device must have got; -1: the whole file
    int yCount;
    int resultOfRun;               // how the sheet ended
    int endPage;                   // where the wizard stands at the end state
    std::vector<int> pieces = {};  // the piece sizes the device must have counted, when given
};

// Test listings show the row's name, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void NoFaults(Device::Options&) {}

std::vector<Row> Rows() {
    using ui::PSWIZB_BACK;
    using ui::PSWIZB_NEXT;
    const int kFinish = ui::ID_WIZFINISH;
    const int kCancel = ui::IDCANCEL;
    const int kFlash = WizardFixture::kFlash;
    const int kInstructions = WizardFixture::kInstructions;
    return {
        {"SuccessWithThePrompt",
         10,
         FileKind::kHex,
         2048,
         19200,
         NoFaults,
         Act::kSwitchOn,
         kFlashed,
         PSWIZB_NEXT,
         {},
         -1,
         1,
         kFinish,
         kFlash},
        {"SuccessWithoutThePrompt",
         10,
         FileKind::kHex,
         2048,
         19200,
         [](Device::Options& o) { o.noPrompt = true; },
         Act::kSwitchOn,
         kFlashed,
         PSWIZB_NEXT,
         {},
         -1,
         0,
         kFinish,
         kFlash},
        {"SuccessAt38400",
         10,
         FileKind::kRaw,
         3000,
         38400,
         [](Device::Options& o) { o.baud = 38400; },
         Act::kSwitchOn,
         kFlashed,
         PSWIZB_NEXT,
         {},
         -1,
         1,
         kFinish,
         kFlash},
        {"JumperDuringTheUpload",
         4,
         FileKind::kRaw,
         5000,
         19200,
         [](Device::Options& o) { o.jumperAfterPiece = 2; },
         Act::kSwitchOn,
         kFlashed,
         PSWIZB_BACK | PSWIZB_NEXT,
         {},
         2048,
         1,
         kFinish,
         kFlash},
        {"ErrorDuringTheUpload",
         4,
         FileKind::kRaw,
         5000,
         19200,
         [](Device::Options& o) { o.errorAfterPiece = 2; },
         Act::kSwitchOn,
         kDeviceError,
         PSWIZB_BACK,
         {},
         2048,
         1,
         kCancel,
         kFlash},
        {"SilenceAfterTheLastPiece",
         50,
         FileKind::kRaw,
         1500,
         19200,
         [](Device::Options& o) { o.imageSize = 0; },
         Act::kSwitchOn,
         kLastProgress,
         PSWIZB_NEXT,
         {},
         -1,
         1,
         kFinish,
         kFlash},
        {"NoAnswerAtSwitchOn",
         200,
         FileKind::kRaw,
         3000,
         19200,
         NoFaults,
         Act::kLeaveOff,
         kTurnOn,
         PSWIZB_BACK,
         {kNoContact},
         0,
         0,
         kCancel,
         kFlash},
        {"CancelDuringTheSwitchOnWait",
         10,
         FileKind::kRaw,
         3000,
         19200,
         NoFaults,
         Act::kCancelAtSwitchOn,
         kTurnOn,
         -1,
         {kCancelled},
         0,
         0,
         kCancel,
         kFlash},
        {"CancelDuringTheUpload",
         10,
         FileKind::kRaw,
         5000,
         19200,
         NoFaults,
         Act::kCancelAfterPiece2,
         nullptr,
         -1,
         {},
         2048,
         1,
         kCancel,
         kFlash},
        {"BackDuringTheSwitchOnWait",
         10,
         FileKind::kRaw,
         3000,
         19200,
         NoFaults,
         Act::kBackAtSwitchOn,
         kTurnOn,
         PSWIZB_BACK,
         {kNoContact},
         0,
         0,
         kCancel,
         kInstructions},
        {"HangUpDuringTheUpload",
         10,
         FileKind::kRaw,
         5000,
         19200,
         [](Device::Options& o) { o.hangUpAfterPiece = 2; },
         Act::kSwitchOn,
         kDeviceError,
         PSWIZB_BACK,
         {kNoContact},
         2048,
         1,
         kCancel,
         kFlash},
        {"A2500ByteFile",
         10,
         FileKind::kRaw,
         2500,
         19200,
         NoFaults,
         Act::kSwitchOn,
         kFlashed,
         PSWIZB_NEXT,
         {},
         -1,
         1,
         kFinish,
         kFlash,
         {1024, 1024, 452}},
        {"TheFileShrinksDuringTheUpload",
         10,
         FileKind::kRaw,
         3000,
         19200,
         NoFaults,
         Act::kShrinkAfterPiece1,
         kDeviceError,
         PSWIZB_BACK,
         {kFileProblem},
         1024,
         1,
         kCancel,
         kFlash},
    };
}

std::string Progress(int size, int sent) {
    char text[128];
    std::snprintf(text, sizeof text, "Uploading Flash Bios\r\nFile size: %d\r\nBytes so far: %d",
                  size, sent);
    return text;
}

// The progress texts of the pieces up to `sent` bytes of a file of `size`.
std::vector<std::string> ProgressTexts(int size, int sent) {
    std::vector<std::string> texts;
    for (int done = 0; done < sent;) {
        done = std::min(done + 1024, size);
        texts.push_back(Progress(size, done));
    }
    return texts;
}

class FlashConversation : public SimWizardFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(FlashConversation, EndsAsTheRowSays) {
    const Row& row = GetParam();
    UseClockFactor(row.clockFactor);

    std::string bytes;
    Device::Options options = DeviceOptions();
    options.baud = row.baud;
    if (row.kind == FileKind::kHex) {
        bytes = IntelHex::Encode(SampleFirmware::Image(static_cast<size_t>(row.fileBytes)));
    } else if (row.fileBytes > 0) {
        const std::vector<uint8_t> image =
            SampleFirmware::Image(static_cast<size_t>(row.fileBytes));
        bytes.assign(image.begin(), image.end());
        options.imageSize = row.fileBytes;
    }
    row.faults(options);
    const int size = static_cast<int>(bytes.size());
    const std::string file = WriteFile("firmware.bin", bytes);

    // The user's acts during the upload come while the wizard pauses after
    // a piece, as a real user's click would: the front end holds them and
    // the wizard handles them once the pause is over.
    auto progressAtCancel = std::make_shared<std::string>();
    if (row.act == Act::kCancelAfterPiece2 || row.act == Act::kShrinkAfterPiece1) {
        const std::string trigger = row.act == Act::kCancelAfterPiece2 ? "piece 2:" : "piece 1:";
        options.onEvent = [this, act = row.act, trigger, file,
                           progressAtCancel](const Device::Event& e) {
            if (e.kind != Device::EventKind::kPiece || e.text.rfind(trigger, 0) != 0) return;
            if (act == Act::kShrinkAfterPiece1) {
                EXPECT_EQ(::truncate(file.c_str(), 1024), 0);
                return;
            }
            m_backend.Post([this, progressAtCancel] {
                *progressAtCancel = FlashStatus();
                Press(ui::IDCANCEL);
            });
        };
    }
    StartDevice(options);
    const int sentBytes = row.sentBytes < 0 ? size : row.sentBytes;

    ToFlashPage(file, 1, row.baud);
    m_user.Then(
        "the flash page asks for the switch-on",
        [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this, &row] {
            EXPECT_EQ(Buttons(), ui::PSWIZB_BACK);
            switch (row.act) {
                case Act::kSwitchOn:
                case Act::kCancelAfterPiece2:
                case Act::kShrinkAfterPiece1:
                    m_device->PowerOn();
                    break;
                case Act::kCancelAtSwitchOn:
                    Press(ui::IDCANCEL);
                    break;
                case Act::kBackAtSwitchOn:
                    Press(ui::ID_WIZBACK);
                    break;
                case Act::kLeaveOff:
                    break;
            }
        });

    std::string statusAtEnd, outputAtEnd;
    ui::LPARAM buttonsAtEnd = -1;
    if (row.buttons >= 0) {
        const std::string wanted =
            row.status == kLastProgress ? Progress(size, sentBytes) : row.status;
        m_user.Then(
            "the end state",
            [this, &row, wanted] {
                return OnPage(row.endPage) && FlashStatus() == wanted && Buttons() == row.buttons &&
                       m_backend.messageBoxes.size() == row.messages.size() &&
                       !m_backend.OpenMessageBox();
            },
            [&, this] {
                statusAtEnd = FlashStatus();
                outputAtEnd = FlashOutput();
                buttonsAtEnd = Buttons();
                if (row.buttons & ui::PSWIZB_NEXT) {
                    Press(ui::ID_WIZNEXT);
                } else if (row.endPage == kFlash) {
                    Press(ui::ID_WIZBACK);
                } else {
                    Press(ui::IDCANCEL);
                }
            });
        if (row.buttons & ui::PSWIZB_NEXT) {
            m_user.Then(
                "the finished page", [this] { return OnPage(kFinished); },
                [this] { Press(ui::ID_WIZFINISH); });
        } else if (row.endPage == kFlash) {
            m_user.Then(
                "Back to the instructions page", [this] { return OnPage(kInstructions); },
                [this] { Press(ui::IDCANCEL); });
        }
    }

    const intptr_t result = RunWizard();
    ASSERT_FALSE(m_timedOut);

    EXPECT_EQ(result, row.resultOfRun);
    EXPECT_EQ(m_backend.messageBoxes, row.messages);
    if (row.buttons >= 0) {
        EXPECT_EQ(buttonsAtEnd, row.buttons);
    }
    if (row.resultOfRun == ui::IDCANCEL) {
        EXPECT_TRUE(QuitPosted()) << "the program must end after Cancel";
    }

    // What the page said on the way: the switch-on request first, and the
    // progress of every piece sent, in order; nothing after the end state.
    const std::vector<std::string> texts = m_backend.StatusTextsOnly();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), kTurnOn);
    std::vector<std::string> progress;
    for (const std::string& t : texts) {
        if (t.rfind("Uploading Flash Bios\r\n", 0) == 0) progress.push_back(t);
    }
    EXPECT_EQ(progress, ProgressTexts(size, sentBytes));
    if (row.status && row.buttons >= 0) {
        EXPECT_EQ(texts.back(), statusAtEnd);
    }
    if (row.act == Act::kCancelAfterPiece2) {
        EXPECT_EQ(*progressAtCancel, Progress(size, 2048));
        EXPECT_EQ(texts.back(), *progressAtCancel) << "a stopped upload says nothing more";
    }
    const bool talked = row.act == Act::kSwitchOn || row.act == Act::kShrinkAfterPiece1;
    if (talked || row.act == Act::kCancelAfterPiece2) {
        // Nothing but Cancel can be pressed while the wizard works with the device.
        const std::vector<ui::LPARAM>& masks = m_backend.Masks();
        EXPECT_NE(std::find(masks.begin(), masks.end(), 0), masks.end());
    }
    if (talked && row.buttons >= 0) {
        // The output box shows what the device said.
        EXPECT_NE(outputAtEnd.find(row.yCount ? "N)" : "FILE"), std::string::npos) << outputAtEnd;
    }

    // What reached the device: the file's first bytes, byte for byte, and
    // not one more (sending stops at the device's answer or the user's stop).
    ASSERT_TRUE(WaitForImage(static_cast<size_t>(sentBytes)));
    EXPECT_EQ(Image(), bytes.substr(0, static_cast<size_t>(sentBytes)));
    EXPECT_EQ(m_device->YCount(), row.yCount);
    if (!row.pieces.empty()) {
        EXPECT_EQ(PieceSizes(), row.pieces);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FlashConversation, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.name; });

}  // namespace
