// The whole wizard against the simulated VELKOR, one row per way a firmware
// update can go: the user steps through the pages, switches the device on
// (or not), and acts during the conversation; the row says what the flash
// page must end with, what the user must have been told, and what reached
// the device.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "FlashConversationCases.h"
#include "SimWizardFixture.h"
#include "pages/RunRecord.h"
#include "platform/ui/Win.h"
#include "res/Resources.h"
#include "sim/IntelHex.h"
#include "sim/LineModel.h"
#include "sim/SampleFirmware.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using namespace conversation;
using velkor::sim::Device;
using velkor::sim::IntelHex;
using velkor::sim::SampleFirmware;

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

// What the wizard shows or logs of the line, its own lines ("[velkor-flash]
// ...") taken out; they go to *notes.
std::string WithoutNotes(std::string text, std::string* notes = nullptr) {
    const std::string open = "\r\n[velkor-flash] ";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const size_t end = text.find("\r\n", at + open.size());
        const size_t stop = end == std::string::npos ? text.size() : end + 2;
        if (notes) *notes += text.substr(at, stop - at);
        text.erase(at, stop - at);
    }
    return text;
}

// Where the file's Intel HEX end record ends; npos when it has none.
size_t EndOfEndRecord(const std::string& bytes) {
    const size_t at = bytes.find(":00000001FF");
    return at == std::string::npos ? at : at + 11;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& p) {
    return std::string(std::get<1>(p.param).name) + "_" + std::get<0>(p.param).name;
}

class FlashConversation : public SimWizardFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(FlashConversation, EndsAsTheRowSays) {
    const Line& line = std::get<0>(GetParam());
    const Row& row = std::get<1>(GetParam());
    if (row.wallClock && line.wallClockRows) {
        UseClockFactor(row.clockFactor);
    } else {
        UseLockstepClock();
    }

    std::string bytes;
    Device::Options options = DeviceOptions();
    options.baud = row.baud;
    std::string error;
    ASSERT_TRUE(velkor::sim::LineModel::Parse(line.model, &options.line, &error)) << error;
    options.paced = line.paced;
    if (line.cutAnswer) {
        options.cutAnswer = line.cutAnswer;
        options.cutAnswerAt = line.cutAt;
    }
    if (row.kind == FileKind::kHex) {
        bytes = IntelHex::Encode(SampleFirmware::Image(static_cast<size_t>(row.fileBytes)));
    } else if (row.fileBytes > 0) {
        const std::vector<uint8_t> image =
            SampleFirmware::Image(static_cast<size_t>(row.fileBytes));
        bytes.assign(image.begin(), image.end());
        for (size_t at = 0; !row.planted.empty() && at + row.planted.size() <= bytes.size();
             at += 700)
            bytes.replace(at, row.planted.size(), row.planted);
        options.imageSize = row.fileBytes;
    }
    bytes += row.trailer;
    row.faults(options);
    // The cut models hand a whole piece's echo over in runs of a byte or two
    // with the device's words between them, as no UART or USB adapter does:
    // there the output box may keep a few of the line's own bytes, and only
    // what the device ended with is compared (the end and what reached the
    // device are, as everywhere).
    const bool echoCutFine = options.echo && std::string(line.model).rfind("cut", 0) == 0;
    auto boxShowsAll = [echoCutFine](const std::string& box, const std::string& said) {
        if (!echoCutFine) return box == said;
        const size_t tail = std::min<size_t>(said.size(), 24);
        return box.size() >= tail &&
               box.compare(box.size() - tail, tail, said, said.size() - tail) == 0;
    };
    const int size = static_cast<int>(bytes.size());
    const std::string file = WriteFile("firmware.bin", bytes);

    // The user's acts during the upload come while the wizard pauses after
    // a piece, as a real user's click would: the front end holds them and
    // the wizard handles them once the pause is over.
    auto progressAtCancel = std::make_shared<std::string>();
    if (row.act == Act::kCancelAfterPiece2 || row.act == Act::kShrinkAfterPiece1 ||
        row.act == Act::kChangeAfterPiece1) {
        const std::string trigger = row.act == Act::kCancelAfterPiece2 ? "piece 2:" : "piece 1:";
        options.onEvent = [this, act = row.act, trigger, file,
                           progressAtCancel](const Device::Event& e) {
            if (e.kind != Device::EventKind::kPiece || e.text.rfind(trigger, 0) != 0) return;
            if (act == Act::kShrinkAfterPiece1) {
                EXPECT_EQ(::truncate(file.c_str(), 1024), 0);
                return;
            }
            if (act == Act::kChangeAfterPiece1) {
                // Same size, one byte of the last piece different.
                std::FILE* f = std::fopen(file.c_str(), "r+b");
                ASSERT_NE(f, nullptr);
                std::fseek(f, -1, SEEK_END);
                const int last = std::fgetc(f);
                std::fseek(f, -1, SEEK_END);
                std::fputc(last ^ 0x55, f);
                std::fclose(f);
                return;
            }
            m_backend.Post([this, progressAtCancel] {
                *progressAtCancel = FlashStatus();
                Press(ui::IDCANCEL);
            });
        };
    }
    StartDevice(options);
    int sentBytes = row.sentBytes < 0 ? size : row.sentBytes;
    if (row.sentUpToEndRecord) {
        const size_t end = EndOfEndRecord(bytes);
        ASSERT_NE(end, std::string::npos);
        sentBytes = std::min(size, static_cast<int>((end + 1023) / 1024 * 1024));
        ASSERT_LT(sentBytes, size) << "the trailer should make a piece of its own";
    }
    const int imageBytes = row.imageBytes < 0 ? sentBytes : row.imageBytes;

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
                case Act::kChangeAfterPiece1:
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

    std::string statusAtEnd, outputAtEnd, logAtEnd, sentAtEnd, saidAtEnd, closingAtEnd;
    ui::LPARAM buttonsAtEnd = -1;
    if (row.buttons >= 0) {
        const std::string wanted =
            row.status == kLastProgress ? Progress(size, sentBytes) : row.status;
        m_user.Then(
            "the end state",
            [&, this, wanted, boxShowsAll] {
                if (!OnPage(row.endPage) || FlashStatus() != wanted || Buttons() != row.buttons ||
                    m_backend.messageBoxes.size() != row.messages.size() ||
                    m_backend.OpenMessageBox())
                    return false;
                // The device may still be saying the rest of its last answer:
                // the end state is seen once the box has all of it. Kept, so
                // that a box that never catches up shows how it differs.
                sentAtEnd = m_device->Sent();
                saidAtEnd = m_device->Said();
                outputAtEnd = WithoutNotes(FlashOutput());
                return boxShowsAll(outputAtEnd, Shown(saidAtEnd));
            },
            [&, this] {
                statusAtEnd = FlashStatus();
                logAtEnd = FlashLog();
                closingAtEnd = g_run->end.LogLines(ExitStatusOf(g_run->outcome));
                buttonsAtEnd = Buttons();
                if (row.endPage != kFlash) {
                    Press(ui::IDCANCEL);
                } else if (row.buttons & ui::PSWIZB_NEXT) {
                    Press(ui::ID_WIZNEXT);
                } else {
                    Press(ui::ID_WIZBACK);
                }
            });
        if (row.endPage == kFlash && (row.buttons & ui::PSWIZB_NEXT)) {
            m_user.Then(
                "the finished page", [this] { return OnPage(kFinished); },
                [this, &row] {
                    // The congratulation only for a flash the VELKOR confirmed.
                    const std::string text = Sheet()->m_finished.m_text.GetWindowText();
                    if (std::string(row.status) == kFlashed)
                        EXPECT_EQ(text.rfind("Congradulations!", 0), 0u) << text;
                    else
                        EXPECT_NE(text.find("did not confirm"), std::string::npos) << text;
                    EXPECT_EQ(text.find("successfully") != std::string::npos,
                              std::string(row.status) == kFlashed)
                        << text;
                    Press(ui::ID_WIZFINISH);
                });
        } else if (row.endPage == kFlash) {
            m_user.Then(
                "Back to the instructions page", [this] { return OnPage(kInstructions); },
                [this] { Press(ui::IDCANCEL); });
        }
    }

    const intptr_t result = RunWizard();
    EXPECT_TRUE(boxShowsAll(outputAtEnd, Shown(saidAtEnd)))
        << "the output box against what the device said (its echo of the image left out):\n"
        << ::testing::PrintToString(outputAtEnd) << "\n"
        << ::testing::PrintToString(Shown(saidAtEnd));
    if (row.exitStatus >= 0) {
        EXPECT_EQ(ExitStatusOf(g_run->outcome), row.exitStatus);
    }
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
    const bool talked = row.act == Act::kSwitchOn || row.act == Act::kShrinkAfterPiece1 ||
                        row.act == Act::kChangeAfterPiece1;
    if (talked || row.act == Act::kCancelAfterPiece2) {
        // Nothing but Cancel can be pressed while the wizard works with the device.
        const std::vector<ui::LPARAM>& masks = m_backend.Masks();
        EXPECT_NE(std::find(masks.begin(), masks.end(), 0), masks.end());
    }
    if (talked && row.buttons >= 0) {
        // The output box shows what the device said, byte for byte, however
        // the line cut it (a CR LF split across two reads included), and the
        // saved log is its header, exactly those bytes, then how the session
        // ended.
        EXPECT_NE(outputAtEnd.find(row.yCount ? "N)" : "FILE"), std::string::npos) << outputAtEnd;
        const std::string kLogHead = "--- output from the VELKOR, as received ---\n";
        const size_t head = logAtEnd.find(kLogHead);
        ASSERT_NE(head, std::string::npos) << logAtEnd;
        std::string notes;
        EXPECT_EQ(WithoutNotes(logAtEnd.substr(head + kLogHead.size()), &notes),
                  sentAtEnd + closingAtEnd);
        if (row.note) {
            EXPECT_NE(notes.find(row.note), std::string::npos) << notes;
        }
    }
    if (line.cutAnswer) {
        // The device really cut the word: two writes, the word in neither.
        const std::string word = line.cutAnswer;
        int parts = 0;
        for (const Device::Event& e : m_device->Events()) {
            if (e.kind != Device::EventKind::kSent) continue;
            EXPECT_EQ(e.text.find(word), std::string::npos) << e.label << ": " << e.text;
            if (e.text.ends_with(word.substr(0, static_cast<size_t>(line.cutAt)))) ++parts;
        }
        EXPECT_GE(parts, 1) << "no write ends inside " << word;
    }

    // What reached the device: the file's first bytes, byte for byte, and
    // not one more (sending stops at the device's answer or the user's stop).
    ASSERT_TRUE(WaitForImage(static_cast<size_t>(imageBytes)));
    const std::string image = Image();
    EXPECT_EQ(image.size(), static_cast<size_t>(imageBytes));
    EXPECT_TRUE(image == bytes.substr(0, static_cast<size_t>(imageBytes)))
        << "the image differs from the file's first " << imageBytes << " bytes";
    EXPECT_EQ(m_device->YCount(), row.yCount);
    if (!row.pieces.empty()) {
        EXPECT_EQ(PieceSizes(), row.pieces);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, FlashConversation, ::testing::ValuesIn(LineCases()), CaseName);

INSTANTIATE_TEST_SUITE_P(CutAnswers, FlashConversation, ::testing::ValuesIn(CutAnswers()),
                         CaseName);

}  // namespace
