// The flash log: "Copy all" and "Save log..." on the output box's menu,
// reached with the keyboard. The log is the page's header (program, port,
// speed, file, SHA-256) and then the device's output as the model holds it,
// not as the view wrapped it; a file appears only when the user saves.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pages/LogTarget.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/file/Sha256.h"
#include "platform/ui/Control.h"
#include "platform/ui/qt/OutputView.h"
#include "res/Resources.h"
#include "sim/SampleFirmware.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

using velkor::sim::SampleFirmware;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LogFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".log") found.push_back(e.path().string());
    return found;
}

QMenu* OpenMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w);
            m && m->objectName() == QLatin1String("vfOutputMenu") && m->isVisible())
            return m;
    return nullptr;
}

QFileDialog* SaveDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w);
            d && d->objectName() == QLatin1String("vfSaveLogDialog") && d->isVisible())
            return d;
    return nullptr;
}

class OutputLog : public GuiWizardTest {
protected:
    void SetUp() override {
        GuiWizardTest::SetUp();
        // The save dialog proposes a name in the user's folder: the test's.
        m_home = ::getenv("HOME") ? ::getenv("HOME") : "";
        ::setenv("HOME", Dir().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Dir() + "/config").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("HOME", m_home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        GuiWizardTest::TearDown();
    }
    std::string m_home;
};

TEST_F(OutputLog, CopyAllAndSaveLogGiveTheHeaderAndTheOutputAsReceived) {
    const std::vector<uint8_t> image = SampleFirmware::Image(2100);
    const std::string bytes(image.begin(), image.end());
    const std::string file = WriteFile("firmware.bin", bytes);
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(bytes.size());
    options.noise = true;  // escape sequences, binary bytes and NULs around every answer
    StartDevice(options);

    std::string output, header, clipboard, saved;
    KeyboardToFlashPage(file);
    Then(
        "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] { m_device->PowerOn(); });
    Then(
        "the flash is done and the device's last noise is in",
        [this] {
            // The end is final once the device has said all it says behind
            // its JUMPER (an ERROR there would still count).
            if (!OnPage(kFlash) || FlashStatus() != kFlashed ||
                g_run->outcome != FlashOutcome::kFlashed)
                return false;
            // The status changes on the last answer; the noise the device
            // sends after it may still be on the way.
            const std::string text = PageControl(kFlash, res::IDC_OUTPUT)->Text();
            const size_t last = text.rfind("Flash programmed.");
            return last != std::string::npos && text.size() >= 4 &&
                   text.compare(text.size() - 4, 4, "\x1b[0m") == 0;
        },
        [&, this] {
            EXPECT_TRUE(LogFiles(Dir()).empty()) << "nothing is written unasked";
            ui::Control* box = PageControl(kFlash, res::IDC_OUTPUT);
            output = box->Text();
            header = box->LogHeader();
            QApplication::clipboard()->clear();
            // Shift+F10 opens the box's menu where the keyboard is.
            ASSERT_EQ(FocusWidget(), PageWidget(kFlash, res::IDC_OUTPUT));
            Key(Qt::Key_F10, Qt::ShiftModifier);
        });
    Then(
        "the menu is up", [] { return OpenMenu() != nullptr; },
        [] {
            QStringList texts;
            for (QAction* a : OpenMenu()->actions())
                if (!a->isSeparator()) texts << a->text();
            EXPECT_EQ(texts,
                      (QStringList{QStringLiteral("&Copy"), QStringLiteral("Select A&ll"),
                                   QStringLiteral("Copy &all"), QStringLiteral("&Save log...")}));
            // Its mnemonic: Copy all.
            QTest::keyClick(OpenMenu(), Qt::Key_A);
        });
    Then(
        "the clipboard has the log", [] { return !QApplication::clipboard()->text().isEmpty(); },
        [&] {
            clipboard = QApplication::clipboard()->text().toStdString();
            Key(Qt::Key_F10, Qt::ShiftModifier);
        });
    Then(
        "the menu is up again", [] { return OpenMenu() != nullptr; },
        [] { QTest::keyClick(OpenMenu(), Qt::Key_S); });
    Then(
        "the save dialog", [] { return SaveDialog() != nullptr; },
        [this] {
            EXPECT_TRUE(LogFiles(Dir()).empty()) << "nothing is written before the name is chosen";
            // It proposes a name in the user's folder; Enter takes it.
            auto* name = SaveDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(name->text().startsWith(QStringLiteral("velkor-flash-")))
                << name->text().toStdString();
            EXPECT_TRUE(name->text().endsWith(QStringLiteral(".log")));
            QTest::keyClick(name, Qt::Key_Return);
        });
    Then(
        "the log is saved", [this] { return !SaveDialog() && LogFiles(Dir()).size() == 1; },
        [&, this] {
            saved = ReadAll(LogFiles(Dir()).front());
            Key(Qt::Key_N, Qt::AltModifier);
        });
    Then(
        "the finished page", [this] { return OnPage(kFinished); }, [] { Key(Qt::Key_Return); });

    EXPECT_EQ(RunWizard(), ui::ID_WIZFINISH);
    ASSERT_FALSE(TimedOut());

    // The header: one item a line, in this order.
    const std::string path = m_device->SlavePath();
    const std::string expected =
        std::string("velkor-flash ") + res::kProgramVersion + ", firmware update log\n" +
        "Port:          COM1, " + path + ": pseudo-terminal, by link " + PortDir() + "/com1\n" +
        "Speed:         19200 baud\n" + "Firmware file: " + file + "\n" +
        "File size:     2100 bytes\n" +
        "SHA-256:       " + platform::Sha256::OfBytes(bytes.data(), bytes.size()) + "\n" +
        "--- output from the VELKOR, as received ---\n";
    EXPECT_EQ(header, expected);

    // Saved: the header and every byte exactly as the device sent it (line
    // breaks as they came, escapes, binary bytes, the 0 bytes the box cannot
    // show), not the view's wrapping.
    ASSERT_NE(output.find('\x1b'), std::string::npos) << "the noise must have come through";
    const std::string sent = m_device->Sent();
    ASSERT_NE(sent.find('\0'), std::string::npos);
    // After them, how the session ended, as --log writes it at exit.
    EXPECT_EQ(saved, header + sent + g_run->end.LogLines(0));

    // Copied: the same text with the control characters as the box shows them.
    EXPECT_EQ(clipboard.rfind(header, 0), 0u);
    EXPECT_EQ(clipboard.find('\x1b'), std::string::npos) << "no raw escape on the clipboard";
    EXPECT_NE(clipboard.find("^["), std::string::npos);
    EXPECT_NE(clipboard.find("Erase flash and load new firmware (Y/N)?"), std::string::npos);
}

// Save log after an end holds the end's closing lines, with the status that
// end gives: what --log writes when the program exits there.
struct EndCase {
    const char* name;
    std::function<void(GuiWizardTest::Device::Options&)> faults;
    const char* status;
    int exitStatus;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SaveLogAfterAnEnd : public OutputLog, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SaveLogAfterAnEnd, ClosesWithThatEndAndItsExitStatus) {
    const EndCase& c = GetParam();
    const std::vector<uint8_t> image = SampleFirmware::Image(2100);
    const std::string file = WriteFile("firmware.bin", std::string(image.begin(), image.end()));
    Device::Options options = DeviceOptions();
    options.imageSize = static_cast<int64_t>(image.size());
    c.faults(options);
    StartDevice(options);
    std::string saved, closing;
    const std::string path = Dir() + "/saved.log";
    KeyboardToFlashPage(file);
    Then(
        "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
        [this] { m_device->PowerOn(); });
    Then(
        "the end state",
        [this, &c] { return OnPage(kFlash) && Buttons() != 0 && FlashStatus() == c.status; },
        [&, this] {
            auto* view = dynamic_cast<ui::qt::OutputView*>(PageWidget(kFlash, res::IDC_OUTPUT));
            ASSERT_NE(view, nullptr);
            QString error;
            ASSERT_TRUE(view->SaveLogTo(QString::fromStdString(path), &error))
                << error.toStdString();
            saved = ReadAll(path);
            closing = g_run->end.LogLines(c.exitStatus);
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(TimedOut());
    ASSERT_GE(saved.size(), closing.size());
    EXPECT_EQ(saved.substr(saved.size() - closing.size()), closing);
    EXPECT_NE(closing.find("Exit status:   " + std::to_string(c.exitStatus) + "\n"),
              std::string::npos)
        << closing;
    // The device's bytes come before the closing, none after it.
    EXPECT_EQ(saved.find(m_device->Sent()) + m_device->Sent().size(),
              saved.size() - closing.size());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SaveLogAfterAnEnd,
    ::testing::Values(EndCase{"Flashed", [](GuiWizardTest::Device::Options&) {}, kFlashed, 0},
                      EndCase{"DeviceErrorDuringTheUpload",
                              [](GuiWizardTest::Device::Options& o) { o.errorAfterPiece = 1; },
                              "Error with flash bios in VELKOR", 4},
                      EndCase{"DeviceErrorAtTheEnd",
                              [](GuiWizardTest::Device::Options& o) { o.errorAtEnd = true; },
                              "Error with flash bios in VELKOR", 4}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// A log source that hands over its header and output in two pieces.
ui::qt::OutputView::LogWriter Pieces(std::string header, std::string output) {
    return [header, output](const ui::qt::OutputView::LogSink& sink) {
        return sink(header.data(), header.size()) && sink(output.data(), output.size());
    };
}

TEST_F(OutputLog, ASaveThatFailsLeavesNoFileAndSaysWhy) {
    ui::qt::OutputView view(nullptr);
    view.logSource = Pieces("head\n", std::string("a\r\n\x01z", 5));
    QString error;
    const std::string missing = Dir() + "/no/such/folder/x.log";
    EXPECT_FALSE(view.SaveLogTo(QString::fromStdString(missing), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::string good = Dir() + "/x.log";
    ASSERT_TRUE(view.SaveLogTo(QString::fromStdString(good), &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(good), std::string("head\na\r\n\x01z", 10));
    // Saving again replaces the file whole.
    view.logSource = Pieces("h\n", "b");
    ASSERT_TRUE(view.SaveLogTo(QString::fromStdString(good), &error));
    EXPECT_EQ(ReadAll(good), "h\nb");
    EXPECT_EQ(view.LogText(), QStringLiteral("h\nb"));
}

QMessageBox* ShownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
    return nullptr;
}

// Save log asks the system before it writes a byte: the session's firmware
// file and a serial port are refused, by the file name box of the dialog
// with a box that says why, and neither is touched.
TEST_F(OutputLog, SaveLogRefusesTheFirmwareFileAndASerialPortWithABoxThatSaysWhy) {
    LogTarget::InstallSaveCheck();
    RunRecord run;
    g_run = &run;
    const std::string firmware = WriteFile("fw.hex", ":00000001FF\n");
    SessionRecord::Facts facts;
    facts.filePath = firmware;
    g_run->session.Begin(facts);
    int master = -1, slave = -1;
    char port[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, port, nullptr, nullptr), 0);
    std::filesystem::create_symlink(firmware, Dir() + "/also-fw.log");
    struct Row {
        std::string path;
        const char* why;
    };
    const Row rows[] = {
        {firmware, "It is the firmware file: the log would replace it."},
        {Dir() + "/also-fw.log", "It is the firmware file "},
        {port, "It is a serial port or a terminal: the log would be sent down the line"},
    };
    ui::qt::OutputView view(nullptr);
    view.logSource = Pieces("head\n", "out");
    view.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromStdString(row.path);
        QString error;
        EXPECT_FALSE(view.SaveLogTo(path, &error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(row.why))) << error.toStdString();
        // As the user meets it: the name chosen in the dialog, then the box.
        view.SaveLog();
        QFileDialog* dialog = SaveDialog();
        ASSERT_NE(dialog, nullptr);
        emit dialog->fileSelected(path);
        QMessageBox* box = nullptr;
        for (int i = 0; i < 200 && !(box = ShownBox()); ++i) QTest::qWait(10);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(row.why))) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains(path)) << box->text().toStdString();
        box->close();
        dialog->reject();
        QTest::qWait(10);
    }
    EXPECT_EQ(ReadAll(firmware), ":00000001FF\n");
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "bytes reached the port";
    ::close(master);
    ::close(slave);
    // A name the system takes is saved as ever.
    QString error;
    EXPECT_TRUE(view.SaveLogTo(QString::fromStdString(Dir() + "/fine.log"), &error))
        << error.toStdString();
    g_run->session.Begin({});
    ui::Control::SetLogTargetCheck(nullptr);
}

TEST(Sha256Test, KnownDigestsAndFiles) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    char dir[] = "/tmp/vf-sha-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    for (const Case& k : cases) {
        EXPECT_EQ(platform::Sha256::OfBytes(k.bytes.data(), k.bytes.size()), k.digest);
        const std::string path = std::string(dir) + "/f";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << k.bytes;
        EXPECT_EQ(platform::Sha256::OfFile(path).value_or("none"), k.digest);
    }
    // In pieces, as a stream.
    platform::Sha256 h;
    h.Update("a", 1);
    h.Update("bc", 2);
    EXPECT_EQ(h.FinalHex(), cases[1].digest);
    EXPECT_EQ(h.FinalHex(), cases[0].digest) << "the object starts again";

    // No file, a folder, a FIFO with no writer: no digest, a reason, no hang.
    std::string error;
    EXPECT_FALSE(platform::Sha256::OfFile(std::string(dir) + "/missing", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(platform::Sha256::OfFile(dir, &error));
    EXPECT_EQ(error, "not a regular file");
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(platform::Sha256::OfFile(fifo, &error));
    EXPECT_EQ(error, "not a regular file");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace guiwizard
