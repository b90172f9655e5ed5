// What the flash page sees on the line besides the VELKOR's answers: another
// program opening the port during the flash (a real second process on the
// simulated device's pseudo-terminal), and a VELKOR that runs at another
// speed than the port (the simulated device garbles its output as a UART at
// the wrong speed does).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SimWizardFixture.h"
#include "platform/ui/Win.h"

namespace {

constexpr const char* kTurnOn = "Please turn on your VELKOR now";

// sh opens the port as its fd 3 and becomes sleep, which keeps it.
class SecondProgram {
public:
    void Start(const std::string& device) {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", "exec 3<>\"$0\"; exec sleep 60", device.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SecondProgram() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using LineWatch = SimWizardFixture;

TEST_F(LineWatch, AProgramThatOpensThePortDuringTheFlashIsNamedAtOnceAndAtTheEnd) {
    UseClockFactor(10);
    Device::Options options = DeviceOptions();
    options.imageSize = 2048;
    StartDevice(options);
    const std::string file = WriteFile("firmware.bin", std::string(2048, 'A'));
    SecondProgram other;
    std::string said;
    std::string opener;
    std::string hintAtEnd;
    std::string log;
    ToFlashPage(file);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [&, this] { other.Start(m_device->SlavePath()); })
        .Then(
            "the output names the other program",
            [&, this] {
                // Named as it was when the watch looked: sh between its open
                // and its exec (a busy machine), else sleep.
                for (const char* name : {"sleep", "sh"}) {
                    said = std::string("[velkor-flash] ") + name + " (process " +
                           std::to_string(other.pid) + ") opened COM1 (" + m_device->SlavePath() +
                           ") during the flash; it may disturb the flash.";
                    if (Has(FlashOutput(), said)) {
                        opener = name;
                        return true;
                    }
                }
                return false;
            },
            [this] { m_device->PowerOn(); })
        .Then(
            "the end state",
            [this] {
                return FlashStatus() == "VELKOR bios successfully flashed" &&
                       Buttons() == ui::PSWIZB_NEXT;
            },
            [&, this] {
                hintAtEnd = FlashWaitHint();
                log = FlashLog();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    const std::string end = "COM1 was opened during the flash by " + opener + " (process " +
                            std::to_string(other.pid) + "); it may have disturbed the flash.";
    EXPECT_TRUE(Has(hintAtEnd, end)) << hintAtEnd;
    EXPECT_TRUE(Has(log, said)) << log;
    EXPECT_TRUE(Has(log, "[velkor-flash] " + end)) << log;
    // The wizard's own lines never reach the matcher: the image is whole.
    EXPECT_EQ(Image(), std::string(2048, 'A'));
}

TEST_F(LineWatch, AVelkorAtTheOtherSpeedGetsTheWrongSpeedHintBesideTheStatus) {
    UseClockFactor(200);
    Device::Options options = DeviceOptions();
    options.baud = 38400;
    options.garbleWrongSpeed = true;
    StartDevice(options);
    const std::string file = WriteFile("firmware.bin", std::string(1000, 'A'));
    const std::string hint =
        "What arrives is mostly not text: the speed may be wrong (19200 here). Try 38400: go "
        "back to the port page and choose it.";
    std::string hintAtEnd;
    std::string output;
    ToFlashPage(file, 1, 19200);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [this] { m_device->PowerOn(); })
        .Then(
            "the hint beside the status", [&, this] { return Has(FlashWaitHint(), hint); }, [] {})
        .Then(
            "no contact",
            [this] { return m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox(); },
            [&, this] {
                hintAtEnd = FlashWaitHint();
                output = FlashOutput();
                EXPECT_EQ(FlashStatus(), kTurnOn);
                Press(ui::IDCANCEL);
            });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_EQ(m_backend.messageBoxes.front(), "Error, cannot communicate with the VELKOR");
    EXPECT_TRUE(Has(hintAtEnd, hint)) << hintAtEnd;
    // Something arrived, and none of it passed for an answer.
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(m_device->YCount(), 0);
    EXPECT_TRUE(m_device->Image().empty());
}

TEST_F(LineWatch, AVelkorAtTheRightSpeedGetsNoHintEvenWhenItSendsBinary) {
    UseClockFactor(10);
    Device::Options options = DeviceOptions();
    options.imageSize = 1000;
    options.garbleWrongSpeed = true;
    // NULs, binary bytes and escape sequences around every answer: once the
    // VELKOR has been understood, they say nothing about the speed.
    options.noise = true;
    StartDevice(options);
    const std::string file = WriteFile("firmware.bin", std::string(1000, 'A'));
    bool sawSpeedHint = false;
    std::string output;
    ToFlashPage(file);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [this] { m_device->PowerOn(); })
        .Then(
            "the end state",
            [&, this] {
                sawSpeedHint |= Has(FlashWaitHint(), "the speed may be wrong");
                return FlashStatus() == "VELKOR bios successfully flashed" &&
                       Buttons() == ui::PSWIZB_NEXT;
            },
            [&, this] {
                output = FlashOutput();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_FALSE(sawSpeedHint);
    EXPECT_FALSE(output.empty());
    EXPECT_FALSE(Has(output, "[velkor-flash]"));
}

}  // namespace
