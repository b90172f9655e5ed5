// The roads out of trouble in the window: a questionable firmware file's box
// answered with Esc or its close button goes back, never on; a flash that
// was not confirmed says what happened and what to do next, and Back, Next
// tries again from the switch-on wait, up to the finished page only once the
// VELKOR has confirmed the second attempt.
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>
#include <atomic>

#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "pages/RunRecord.h"
#include "platform/ui/Control.h"
#include "res/Resources.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"
#include "state/RunOptions.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

using velkor::sim::IntelHex;
using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";

std::string FlashBiosStopQuestion() { return CFlashBios::kStopQuestion; }

std::string DamagedHex() {
    std::string text = IntelHex::Encode(SampleFirmware::Image(2048));
    // A digit of the third record's checksum changed.
    size_t line = 0;
    for (int i = 0; i < 3; ++i) line = text.find('\n', line) + 1;
    const size_t end = text.find('\r', line);
    text[end - 1] = text[end - 1] == '0' ? '1' : '0';
    return text;
}

struct BoxCase {
    const char* name;
    const char* fileName;
    std::string (*content)();
    bool closeButton;  // the title bar's close instead of Esc
};

const BoxCase kBoxCases[] = {
    {"DamagedHexEsc", "cut.hex", DamagedHex, false},
    {"DamagedHexCloseButton", "cut.hex", DamagedHex, true},
    {"PictureNamedHexEsc", "photo.hex",
     [] { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); }, false},
    {"TextNamedHexCloseButton", "notes.HEX", [] { return std::string("remember to fit J12\n"); },
     true},
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class DamagedFileBox : public GuiWizardTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(DamagedFileBox, EscAndTheCloseButtonGoBack) {
    const BoxCase& c = GetParam();
    StartDevice(DeviceOptions());
    const std::string file = WriteFile(c.fileName, c.content());
    std::string boxText;
    bool fileOpen = true;
    Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [] { Key(Qt::Key_Return); });
    Then(
        "the port page", [this] { return OnPage(kPort); }, [] { Key(Qt::Key_N, Qt::AltModifier); });
    Then(
        "the file page", [this] { return OnPage(kFile); },
        [this, file] {
            ASSERT_TRUE(TabTo(PageWidget(kFile, res::IDC_FILENAME)));
            Type(QString::fromStdString(file));
            Key(Qt::Key_Return);
        });
    Then(
        "the box asks", [this] { return MessageBoxUp(); },
        [&, this] {
            boxText = Front()->accessibleDescription().toStdString();
            if (c.closeButton) {
                Front()->close();
            } else {
                KeyThroughWindow(Qt::Key_Escape);
            }
        });
    Then(
        "back on the file page", [this] { return OnPage(kFile) && !MessageBoxUp(); },
        [&, this] {
            fileOpen = g_flashFile.IsOpen();
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(TimedOut());
    EXPECT_EQ(boxText.rfind(CChooseFile::kDamagedIntro, 0), 0u) << boxText;
    EXPECT_FALSE(fileOpen) << "going back closes the file";
    EXPECT_EQ(m_device->YCount(), 0);
    EXPECT_TRUE(Image().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, DamagedFileBox, ::testing::ValuesIn(kBoxCases),
                         [](const ::testing::TestParamInfo<BoxCase>& p) { return p.param.name; });

class WindowRetry : public GuiWizardTest {};

TEST_F(WindowRetry, NoContactThenBackAndNextTriesAgainAndOnlyTheConfirmedFlashIsCongratulated) {
    // The switch-on wait's three minutes pass in about a second.
    UseClockFactor(150);
    const std::vector<uint8_t> image = SampleFirmware::Image(1500);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(bytes.size());
    StartDevice(options);

    KeyboardToFlashPage(file);
    std::string advice;
    bool adviceShown = false, checksHidden = false;
    Then(
        "the box says so", [this] { return OnPage(kFlash) && MessageBoxUp(); },
        [] { Key(Qt::Key_Return); });
    Then(
        "no contact",
        [this] {
            return OnPage(kFlash) && g_run->outcome == FlashOutcome::kNoContact &&
                   !MessageBoxUp() && Buttons() == ui::PSWIZB_BACK;
        },
        [&, this] {
            adviceShown = PageWidget(kFlash, res::IDC_FLASH_ADVICE)->isVisible();
            advice = PageControl(kFlash, res::IDC_FLASH_ADVICE)->Text();
            checksHidden = !PageWidget(kFlash, res::IDC_FLASH_WAIT_CHECKS)->isVisible();
            Key(Qt::Key_B, Qt::AltModifier);
        });
    Then(
        "the instructions page can be left forward",
        [this] { return OnPage(kInstructions) && ButtonUsable(ui::ID_WIZNEXT); },
        [] { Key(Qt::Key_N, Qt::AltModifier); });
    Then(
        "the second attempt",
        [this] { return OnPage(kFlash) && g_run->end.Attempt() == 2 && FlashStatus() == kTurnOn; },
        [this] {
            EXPECT_FALSE(PageWidget(kFlash, res::IDC_FLASH_ADVICE)->isVisible())
                << "the first end's advice goes with the new attempt";
            m_device->PowerOn();
        });
    std::string finished;
    Then(
        "flashed", [this] { return OnPage(kFlash) && Buttons() == ui::PSWIZB_NEXT; },
        [] { Key(Qt::Key_N, Qt::AltModifier); });
    Then(
        "the finished page", [this] { return OnPage(kFinished); },
        [&, this] {
            finished = PageControl(kFinished, res::IDC_FINISHED_TEXT)->Text();
            Press(ui::ID_WIZFINISH);
        });
    EXPECT_EQ(RunWizard(), ui::ID_WIZFINISH);
    ASSERT_FALSE(TimedOut());
    EXPECT_TRUE(adviceShown);
    EXPECT_TRUE(checksHidden) << "the wait's checklist goes when the wait ends";
    EXPECT_NE(advice.find("did not answer"), std::string::npos) << advice;
    EXPECT_NE(advice.find("cable"), std::string::npos) << advice;
    EXPECT_EQ(finished, FlashEnd::kCongratulations);
    EXPECT_EQ(Image(), bytes);
    EXPECT_EQ(CWizardApp::ExitStatus(g_run->outcome, ui::ID_WIZFINISH, true),
              exit_status::kFlashed);
}

// Cancel, Esc or the close button while the device works: the window asks
// first, and Go on is the default; Stop says what the VELKOR is left with
// before the wizard closes.
struct StopCase {
    const char* name;
    int way;    // 0: the Cancel button, 1: Esc, 2: the title bar's close
    bool stop;  // the answer: Stop the upload (else Esc: Go on)
    // After Go on, the device answers the second piece with its star and
    // ERROR in one write, on a line that cuts its answers anywhere.
    bool thenError = false;
    // The device answers the first piece with ERROR while the question is
    // open, and the user says Go on only once it is in (the wait's limit
    // long past): the ERROR is heard, and nothing more is sent.
    bool errorWhileAsking = false;
};

const StopCase kStopCases[] = {
    {"CancelButtonThenGoOn", 0, false},
    {"EscThenGoOn", 1, false},
    {"CloseButtonThenStop", 2, true},
    {"CancelButtonThenStop", 0, true},
    {"CancelButtonThenGoOnThenAnError", 0, false, true},
    {"AnErrorWhileTheQuestionIsOpenThenGoOn", 0, false, false, true},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopQuestion : public GuiWizardTest, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override {
        GuiWizardTest::SetUp();
        RunOptions asking;
        asking.askBeforeStopping = true;
        m_app.m_runOptions = asking;
    }
    void TearDown() override {
        m_app.m_runOptions = RunOptions{};
        GuiWizardTest::TearDown();
    }
};

TEST_P(StopQuestion, AsksFirstAndGoOnIsTheDefault) {
    const StopCase& c = GetParam();
    // What came with the star is looked for until the line has been quiet
    // for a tenth of a second: on the wall clock, so that a loaded machine's
    // scheduling cannot outlast it.
    if (c.thenError) UseClockFactor(1);
    const std::vector<uint8_t> image = SampleFirmware::Image(5000);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(bytes.size());
    if (c.errorWhileAsking) {
        options.errorAfterPiece = 1;
        options.errorDelayMs = RealMs(1500);
    }
    if (c.thenError) {
        options.errorAfterPiece = 2;
        options.packStar = true;
        std::string error;
        ASSERT_TRUE(velkor::sim::LineModel::Parse("cut:1", &options.line, &error)) << error;
    }
    // Once the device has the first piece, as a person would while the
    // upload runs; the window holds the act through the pause after it. The
    // device thread only sets a flag; a timer acts on the interface thread.
    std::atomic<bool> pieceOneIn{false};
    options.onEvent = [&pieceOneIn](const Device::Event& e) {
        if (e.kind != Device::EventKind::kPiece || e.text.rfind("piece 1:", 0) != 0) return;
        pieceOneIn = true;
        Qt().Wake();
    };
    QTimer actAfterPiece1;
    actAfterPiece1.setInterval(1);
    QObject::connect(&actAfterPiece1, &QTimer::timeout, [&, this] {
        if (!pieceOneIn) return;
        actAfterPiece1.stop();
        if (c.way == 0) Press(ui::IDCANCEL);
        if (c.way == 1) Key(Qt::Key_Escape);
        if (c.way == 2) Front()->close();
    });
    actAfterPiece1.start();
    StartDevice(options);
    KeyboardToFlashPage(file);
    Then(
        "the switch-on", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] { m_device->PowerOn(); });
    std::string question, afterStop;
    if (c.errorWhileAsking) {
        Then(
            "the question, and the device's ERROR in while it is open",
            [this] {
                return MessageBoxUp() &&
                       m_device->Sent().find("ERROR: flash write failed\r\n") != std::string::npos;
            },
            [] {});
    }
    Then(
        "the question", [this] { return MessageBoxUp(); },
        [&, this] {
            question = Front()->accessibleDescription().toStdString();
            if (c.stop) {
                Key(Qt::Key_S, Qt::AltModifier);
            } else {
                KeyThroughWindow(Qt::Key_Escape);
            }
        });
    if (c.stop) {
        Then(
            "what the VELKOR is left with",
            [this] {
                return MessageBoxUp() && Front()->accessibleDescription().startsWith(
                                             QStringLiteral("Stopped after "));
            },
            [&, this] {
                afterStop = Front()->accessibleDescription().toStdString();
                Key(Qt::Key_Return);
            });
    } else if (c.thenError || c.errorWhileAsking) {
        // Next stays out of reach, its mnemonic included: only Back and Cancel.
        Then(
            "the device error",
            [this] {
                return OnPage(kFlash) && FlashStatus() == "Error with flash bios in VELKOR" &&
                       Buttons() == ui::PSWIZB_BACK;
            },
            [] { Key(Qt::Key_N, Qt::AltModifier); });
        Then(
            "still the flash page", [this] { return OnPage(kFlash); },
            [this] { Press(ui::IDCANCEL); });
    } else {
        Then(
            "flashed after all", [this] { return OnPage(kFlash) && Buttons() == ui::PSWIZB_NEXT; },
            [] { Key(Qt::Key_N, Qt::AltModifier); });
        Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    }
    const intptr_t result = RunWizard();
    ASSERT_FALSE(TimedOut());
    EXPECT_EQ(question, FlashBiosStopQuestion());
    if (c.stop) {
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_EQ(g_run->outcome, FlashOutcome::kStopped);
        EXPECT_NE(afterStop.find("flash is incomplete; switch it off, fit J12 and flash again."),
                  std::string::npos)
            << afterStop;
        EXPECT_LT(Image().size(), bytes.size());
    } else if (c.thenError || c.errorWhileAsking) {
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_EQ(g_run->outcome, FlashOutcome::kDeviceError);
        EXPECT_NE(g_run->end.FinishedText().find("was not updated"), std::string::npos);
        const size_t sent = c.errorWhileAsking ? 1024 : 2048;
        EXPECT_EQ(Image(), bytes.substr(0, sent)) << "nothing sent after the ERROR";
    } else {
        EXPECT_EQ(result, ui::ID_WIZFINISH);
        EXPECT_EQ(g_run->outcome, FlashOutcome::kFlashed);
        EXPECT_EQ(Image(), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StopQuestion, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return p.param.name; });

// A button that cannot be pressed has no mnemonic either: Alt+N with Next
// disabled leaves the page, and the box with the keyboard, as they were.
TEST_F(WindowRetry, TheMnemonicOfADisabledNextDoesNothing) {
    StartDevice(DeviceOptions());
    std::string typed;
    bool stayed = false;
    Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [] { Key(Qt::Key_Return); });
    Then(
        "the port page", [this] { return OnPage(kPort); }, [] { Key(Qt::Key_N, Qt::AltModifier); });
    Then(
        "the file page", [this] { return OnPage(kFile); },
        [this] {
            ASSERT_TRUE(TabTo(PageWidget(kFile, res::IDC_FILENAME)));
            Type(QStringLiteral("fw"));
            ui::PostMessage(Sheet()->GetWindow()->Handle(), ui::PSM_SETWIZBUTTONS, 0,
                            ui::PSWIZB_BACK);
        });
    Then(
        "Next disabled", [this] { return OnPage(kFile) && !ButtonUsable(ui::ID_WIZNEXT); },
        [&, this] {
            ASSERT_TRUE(TabTo(PageWidget(kFile, res::IDC_FILENAME)));
            Key(Qt::Key_N, Qt::AltModifier);
            KeyThroughWindow(Qt::Key_N, Qt::AltModifier);
            typed = PageControl(kFile, res::IDC_FILENAME)->Text();
            stayed = OnPage(kFile);
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(TimedOut());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(typed, "fw");
}

}  // namespace
}  // namespace guiwizard
