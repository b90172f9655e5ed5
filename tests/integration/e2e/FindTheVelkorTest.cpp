// "Find the VELKOR": the port page leaves the port to the switch-on wait,
// which listens on every port for the VELKOR's start-up prompt. Several
// pseudo-terminals are published as ports: the simulated VELKOR on one of
// them, switched on after the wait began, the others silent, chattering or
// held by another program. The wizard flashes through the VELKOR's port, and
// every other port's far end has received nothing and has the settings it
// had before (a fresh pty is canonical and echoing at 38400: nothing like
// what the wizard sets while it listens).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PortFarEnd.h"
#include "SimWizardFixture.h"
#include "pages/PortSearch.h"
#include "pages/RunRecord.h"
#include "platform/ui/Win.h"
#include "res/Resources.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

using Kind = PortFarEnd::Kind;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";
constexpr const char* kNoContact = "Error, cannot communicate with the VELKOR";
constexpr const char* kCancelled = "User canceled flash update, press OK to exit the Wizard";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A simulated device's line as its slave side has it (its master is the
// device's own): read through a descriptor of our own, which is no first
// open and no last close, the device keeping its slave open.
PortFarEnd::Line SlaveLine(const std::string& path) {
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::tcgetattr(fd, &t);
        ::close(fd);
    }
    PortFarEnd::Line line;
    line.iflag = t.c_iflag;
    line.oflag = t.c_oflag;
    line.cflag = t.c_cflag;
    line.lflag = t.c_lflag;
    std::memcpy(line.cc, t.c_cc, sizeof line.cc);
    line.ispeed = cfgetispeed(&t);
    line.ospeed = cfgetospeed(&t);
    return line;
}

// Stands still until Go(), then runs `factor` times as fast as the wall:
// while it stands, no wait of the wizard's can run out, however slow the
// machine is.
class HeldClock final : public platform::Clock {
public:
    explicit HeldClock(double factor) : m_factor(factor) {}
    int64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return NowLocked();
    }
    int64_t RealMsUntil(int64_t deadlineMs) override {
        std::lock_guard lock(m_mutex);
        if (!m_going) return -1;
        const int64_t left = deadlineMs - NowLocked();
        return left <= 0 ? 0
                         : std::max<int64_t>(
                               1, static_cast<int64_t>(static_cast<double>(left) / m_factor));
    }
    void Go() {
        {
            std::lock_guard lock(m_mutex);
            m_going = true;
            m_goAt = std::chrono::steady_clock::now();
        }
        WakeAll();
    }

private:
    int64_t NowLocked() const {
        if (!m_going) return kStartMs;
        const auto real = std::chrono::steady_clock::now() - m_goAt;
        return kStartMs + static_cast<int64_t>(
                              std::chrono::duration<double, std::milli>(real).count() * m_factor);
    }
    static constexpr int64_t kStartMs = 1'000'000;
    std::mutex m_mutex;
    double m_factor;
    bool m_going = false;
    std::chrono::steady_clock::time_point m_goAt;
};

class FindTheVelkor : public SimWizardFixture {
protected:
    // A machine whose only serial ports are the test's: the kernel's tree of
    // an empty folder (its processes the real ones, so a port's holder is
    // named), and the ports the links of the port folder name. The test
    // machine's own UARTs are neither listened on nor counted.
    void SetUp() override {
        SimWizardFixture::SetUp();
        const std::string root = Dir() + "/machine";
        std::filesystem::create_directories(root + "/sys/class/tty");
        std::filesystem::create_directory_symlink("/proc", root + "/proc");
        static std::string entry;
        entry = "VELKOR_FLASH_SYSROOT=" + root;
        ::putenv(entry.data());
    }
    void TearDown() override {
        SimWizardFixture::TearDown();
        ::unsetenv("VELKOR_FLASH_SYSROOT");
        m_velkors.clear();
        m_ends.clear();
    }

    PortFarEnd& FarEnd(Kind kind, int com) {
        m_ends.push_back(std::make_unique<PortFarEnd>(kind, com, PortDir()));
        return *m_ends.back();
    }
    // Another simulated VELKOR beside m_device.
    Device& AnotherVelkor(const Device::Options& options) {
        m_velkors.push_back(std::make_unique<Device>(options));
        EXPECT_TRUE(m_velkors.back()->Start()) << m_velkors.back()->LastError();
        return *m_velkors.back();
    }

    // The usual road, with "Find the VELKOR" on the port page instead of a number.
    void FindingToFlashPage(const std::string& file) {
        ToPortPage();
        m_user.Then(
            "the port page", [this] { return OnPage(kPort); },
            [this] { ClickControl(res::IDC_PORT_FIND); });
        m_user.Then(
            "the port page finds the port", [this] { return PortBoxText() == "auto"; },
            [this] {
                EXPECT_TRUE(Has(PortDeviceText(), "Find the VELKOR: ")) << PortDeviceText();
                Press(ui::ID_WIZNEXT);
            });
        m_user.Then(
            "the file page", [this] { return OnPage(kFile); },
            [this, file] {
                TypeInto(res::IDC_FILENAME, file);
                Press(ui::ID_WIZNEXT);
            });
        m_user.Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] { Press(ui::ID_WIZNEXT); });
    }
    bool Listening() const {
        return OnPage(kFlash) && FlashStatus() == kTurnOn &&
               Has(FlashWaitHint(), "Listening for the VELKOR on");
    }
    // What a far end that was listened on and let go must show.
    void ExpectUntouched(PortFarEnd& end) {
        EXPECT_EQ(end.Received(), "") << "COM" << end.Com() << " was written to";
        EXPECT_TRUE(end.Settings() == end.SettingsAtStart())
            << "COM" << end.Com() << " was left " << end.Settings().Describe() << ", not "
            << end.SettingsAtStart().Describe();
    }

    std::vector<std::unique_ptr<PortFarEnd>> m_ends;
    std::vector<std::unique_ptr<Device>> m_velkors;
};

// ---- one VELKOR among other ports, or none ------------------------------------------

struct SearchRow {
    const char* name;
    std::vector<Kind> others;  // COM1, COM2, ... ; the VELKOR comes after them
    bool velkor = true;
    bool wrongSpeed = false;  // the VELKOR runs at 38400, the wizard listens at 19200
    bool cancel = false;      // the user cancels the wait; the VELKOR stays off
    double clockFactor = 10;
    const char* message = nullptr;  // the box at the end; nullptr: none (a flash)
    // Beside the status at the end, with "%v" for the VELKOR's port.
    std::vector<const char*> hint = {};
};

void PrintTo(const SearchRow& row, std::ostream* os) { *os << row.name; }

class OneVelkor : public FindTheVelkor, public ::testing::WithParamInterface<SearchRow> {};

TEST_P(OneVelkor, ListensOnEveryPortAndLeavesThoseItDidNotFlashAsTheyWere) {
    const SearchRow& row = GetParam();
    UseClockFactor(row.clockFactor);
    int com = 1;
    for (const Kind kind : row.others) FarEnd(kind, com++);
    const int velkorCom = com;
    if (row.velkor) {
        Device::Options options = DeviceOptions(velkorCom);
        options.imageSize = 2500;
        if (row.wrongSpeed) {
            options.baud = 38400;
            options.garbleWrongSpeed = true;
        }
        StartDevice(options);
    }
    const std::string image(2500, 'v');
    const std::string file = WriteFile("firmware.bin", image);
    const PortFarEnd::Line velkorLineBefore =
        m_device ? SlaveLine(m_device->SlavePath()) : PortFarEnd::Line{};
    std::string listening;
    std::string hintAtEnd;
    std::string output;
    std::string log;
    FindingToFlashPage(file);
    m_user.Then(
        "the wait listens on the ports", [this] { return Listening(); },
        [&, this] {
            listening = FlashWaitHint();
            if (row.cancel)
                Press(ui::IDCANCEL);
            else if (m_device)
                m_device->PowerOn();
        });
    if (row.cancel) {
        // The Cancel ends it.
    } else if (row.message) {
        m_user.Then(
            "no contact", [this] { return !m_backend.messageBoxes.empty(); },
            [&, this] {
                hintAtEnd = FlashWaitHint();
                output = FlashOutput();
                EXPECT_EQ(FlashStatus(), kTurnOn);
                Press(ui::IDCANCEL);
            });
    } else {
        m_user
            .Then(
                "the end state",
                [this] { return FlashStatus() == kFlashed && Buttons() == ui::PSWIZB_NEXT; },
                [&, this] {
                    output = FlashOutput();
                    log = FlashLog();
                    Press(ui::ID_WIZNEXT);
                })
            .Then(
                "the finished page", [this] { return OnPage(kFinished); },
                [this] { Press(ui::ID_WIZFINISH); });
    }
    RunWizard();
    ASSERT_FALSE(m_timedOut);

    // The wait named every port it listened on, and the one it left alone.
    for (const auto& end : m_ends) {
        const std::string name = "COM" + std::to_string(end->Com()) + " (" + end->SlavePath() + ")";
        EXPECT_TRUE(Has(listening, name)) << listening;
        if (end->GetKind() == Kind::kHeld) {
            EXPECT_TRUE(Has(listening, "Left alone: " + name + ", in use by sleep (process " +
                                           std::to_string(end->HolderPid()) + ")"))
                << listening;
        }
        ExpectUntouched(*end);
    }
    if (m_device) {
        const std::string velkor =
            "COM" + std::to_string(velkorCom) + " (" + m_device->SlavePath() + ")";
        EXPECT_TRUE(Has(listening, "Listening for the VELKOR on")) << listening;
        EXPECT_TRUE(Has(listening, velkor)) << listening;
        if (!row.message) {
            // Flashed through it, whole, and the log names it.
            EXPECT_EQ(Image(), image);
            EXPECT_EQ(m_device->YCount(), 1);
            EXPECT_TRUE(Has(output, "[velkor-flash] The VELKOR spoke on " + velkor)) << output;
            EXPECT_TRUE(Has(log, "Port:          COM" + std::to_string(velkorCom) + ", " +
                                     m_device->SlavePath()))
                << log;
            // The conversation saw what it would have seen on a chosen port.
            EXPECT_TRUE(Has(output, "Erase flash and load new firmware (Y/N)? ")) << output;
        } else {
            // Never answered, and left as it was.
            EXPECT_EQ(m_device->YCount(), 0);
            EXPECT_EQ(m_device->GetActivity().bytesRead, 0);
            EXPECT_TRUE(SlaveLine(m_device->SlavePath()) == velkorLineBefore)
                << SlaveLine(m_device->SlavePath()).Describe();
        }
        for (const char* part : row.hint) {
            std::string wanted = part;
            if (const size_t at = wanted.find("%v"); at != std::string::npos)
                wanted.replace(at, 2, velkor);
            EXPECT_TRUE(Has(hintAtEnd, wanted)) << hintAtEnd;
            EXPECT_TRUE(Has(output, wanted)) << "the output box and the log say it too";
        }
    }
    if (row.message) {
        ASSERT_FALSE(m_backend.messageBoxes.empty());
        EXPECT_EQ(m_backend.messageBoxes.front(), row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OneVelkor,
    ::testing::Values(
        SearchRow{.name = "AmongSilentChatteringAndHeldPorts",
                  .others = {Kind::kSilent, Kind::kChatter, Kind::kHeld},
                  .message = nullptr},
        SearchRow{.name = "AloneOnItsPort", .others = {}, .message = nullptr},
        SearchRow{.name = "NoneAnywhere",
                  .others = {Kind::kSilent, Kind::kChatter},
                  .velkor = false,
                  .clockFactor = 200,
                  .message = kNoContact},
        SearchRow{.name = "AtAnotherSpeedOnlyGarbleArrives",
                  .others = {Kind::kSilent},
                  .wrongSpeed = true,
                  .clockFactor = 200,
                  .message = kNoContact,
                  .hint = {"No answer from the VELKOR within 3 min.",
                           "%v: What arrives is mostly not text: the speed may be wrong (19200 "
                           "here). Try 38400: go back to the port page and choose it."}},
        SearchRow{.name = "CancelledWhileItListens",
                  .others = {Kind::kSilent, Kind::kHeld},
                  .cancel = true,
                  .message = kCancelled}));

// ---- two VELKORs prompt at once ---------------------------------------------------------

TEST_F(FindTheVelkor, TwoPortsThatPromptAreAQuestionAndTheOtherIsLeftAlone) {
    // The clock stands still until the question is answered: however slow
    // the machine, the first prompt cannot end the search before the second
    // one has had its chance.
    auto owned = std::make_unique<HeldClock>(10);
    HeldClock* clock = owned.get();
    UseClock(std::move(owned), 10);
    m_backend.autoCloseMessageBoxes = false;
    PortFarEnd& silent = FarEnd(Kind::kSilent, 1);
    // COM2 says a great deal before its prompt; COM3 prompts while it does.
    Device::Options talkative = DeviceOptions(2);
    talkative.floodBytes = 3000;
    talkative.floodRate = 3000;
    Device& other = AnotherVelkor(talkative);
    Device::Options options = DeviceOptions(3);
    options.imageSize = 1500;
    StartDevice(options);
    const PortFarEnd::Line otherLineBefore = SlaveLine(other.SlavePath());
    const std::string image(1500, 'w');
    const std::string file = WriteFile("firmware.bin", image);
    std::string question;
    FindingToFlashPage(file);
    m_user
        .Then(
            "the wait listens on the ports", [this] { return Listening(); },
            [&] { other.PowerOn(); })
        .Then(
            "COM2 talks", [&] { return !other.Sent().empty(); }, [this] { m_device->PowerOn(); })
        .Then(
            "the question", [this] { return m_backend.OpenMessageBox() != nullptr; },
            [&, this] {
                question = m_backend.messageBoxes.back();
                clock->Go();
                ui::TestBackend::Click(m_backend.OpenMessageBox(),
                                       PortSearch::kFirstPortButton + 1);
            })
        .Then(
            "the end state",
            [this] { return FlashStatus() == kFlashed && Buttons() == ui::PSWIZB_NEXT; },
            [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    const std::string two =
        "COM2 (" + other.SlavePath() + ") and COM3 (" + m_device->SlavePath() + ")";
    EXPECT_EQ(question, "The VELKOR's start-up prompt came on " + two +
                            ". Which one is the VELKOR to flash? Nothing has been sent to either "
                            "yet.");
    EXPECT_EQ(Image(), image);
    // The one not chosen heard nothing and keeps its line as it was.
    EXPECT_EQ(other.YCount(), 0);
    EXPECT_EQ(other.GetActivity().bytesRead, 0);
    EXPECT_TRUE(SlaveLine(other.SlavePath()) == otherLineBefore)
        << SlaveLine(other.SlavePath()).Describe();
    ExpectUntouched(silent);
}

TEST_F(FindTheVelkor, AfterNoContactAnotherAttemptListensAgain) {
    UseClockFactor(100);
    PortFarEnd& silent = FarEnd(Kind::kSilent, 1);
    Device::Options options = DeviceOptions(2);
    options.imageSize = 1200;
    StartDevice(options);
    const std::string image(1200, 'r');
    FindingToFlashPage(WriteFile("firmware.bin", image));
    int listened = 0;
    m_user
        .Then(
            "the first attempt listens", [this] { return Listening(); }, [&] { ++listened; })
        .Then(
            "no contact", [this] { return !m_backend.messageBoxes.empty() && Buttons() == 1; },
            [this] { Press(ui::ID_WIZBACK); })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the second attempt listens", [this] { return Listening(); },
            [&, this] {
                ++listened;
                m_device->PowerOn();
            })
        .Then(
            "the end state",
            [this] { return FlashStatus() == kFlashed && Buttons() == ui::PSWIZB_NEXT; },
            [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the finished page", [this] { return OnPage(kFinished); },
            [this] { Press(ui::ID_WIZFINISH); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_EQ(listened, 2);
    EXPECT_EQ(m_backend.messageBoxes.front(), kNoContact);
    EXPECT_EQ(Image(), image);
    ExpectUntouched(silent);
}

TEST_F(FindTheVelkor, WithNoPortToListenOnTheWaitEndsAtOnceAsNoContact) {
    std::string hint;
    FindingToFlashPage(WriteFile("firmware.bin", std::string(100, 'x')));
    m_user.Then(
        "no contact", [this] { return !m_backend.messageBoxes.empty(); },
        [&, this] {
            hint = FlashWaitHint();
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    EXPECT_EQ(m_backend.messageBoxes.front(), kNoContact);
    EXPECT_TRUE(Has(hint, "There is no serial port the wizard could listen on.")) << hint;
    EXPECT_EQ(g_run->outcome, FlashOutcome::kNoContact);
}

}  // namespace
