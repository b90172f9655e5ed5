// The firmware file page: what Next accepts, what its check of the file
// finds and says, and Browse; what the instructions page then says will be
// sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SimWizardFixture.h"
#include "pages/CChooseFile.h"
#include "pages/FirmwareImage.h"
#include "pages/RunRecord.h"
#include "platform/file/Sha256.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "res/Resources.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

namespace {

using velkor::sim::IntelHex;
using velkor::sim::SampleFirmware;

// Seven of the rows in BadFiles() expect this same box, so for them only the text under the name
// tells one refusal from another.
constexpr const char* kFileProblem = "The wizard is having a problem opening your flash bios file";
// The steps below compare the flash page's status with this and kFlashed by ==, so a change of
// wording on the page leaves a step waiting instead of failing a comparison.
constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kFlashed = "VELKOR bios successfully flashed";

// One refusal. BadFiles() is evaluated before any test runs, so a row cannot hold a finished path:
// it holds a function that the test calls with its own folder. It is a plain function pointer, so
// the lambdas given for it must capture nothing.
struct BadFile {
    const char* name;
    // Makes the thing to name in the test's folder; returns the name typed.
    std::string (*make)(const std::string& dir);
    const char* message;  // the box
    const char* why;      // what the page then says under the name (a part of it)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Without it a failing row would be printed as raw bytes.
void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

// The text of a control on a page of the sheet.
std::string PageText(CWizardSheet* sheet, int page, int id) {
    // An empty result can mean that there is no sheet, page, window or control as well as that the
    // control is empty. The page need not be the active one; it only needs a window.
    if (!sheet || page >= sheet->GetPageCount()) return {};
    ui::CPropertyPage* p = sheet->GetPage(page);
    ui::Control* c = p->HasWindow() ? ui::GetDlgItem(p->GetWindow(), id) : nullptr;
    return c ? c->Text() : std::string();
}

// Creates or overwrites a file and hands its path back, so a row can return the call directly. The
// checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
std::string Make(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // The cast keeps the comparison between signed values. Zero bytes written for an empty string
    // count as success, which is how the AnEmptyFile row gets its file.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

// The rows up to AFileOver2GiB are names that yield no usable file and share kFileProblem. The
// last two are ordinary files without content, and each has a box text of its own.
std::vector<BadFile> BadFiles() {
    return {
        {"AMissingFile", [](const std::string& dir) { return dir + "/no-such.hex"; }, kFileProblem,
         "There is no file "},
        {"AMissingFolder", [](const std::string& dir) { return dir + "/gone/fw.hex"; },
         kFileProblem, "There is no folder "},
        {"ADirectory", [](const std::string& dir) { return dir; }, kFileProblem,
         "is a folder, not a file."},
        {"AnEmptyName", [](const std::string&) { return std::string(); }, kFileProblem,
         "No file name"},
        {"AFifoWithNoWriter",
         [](const std::string& dir) {
             const std::string path = dir + "/fifo.hex";
             // A blocking open of a FIFO for reading waits until a writer comes, and none ever
             // does here. A page that opened the name before looking at its type would hang the
             // test.
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         kFileProblem, "is a FIFO (a named pipe), not a file."},
        {"ADevice", [](const std::string&) { return std::string("/dev/null"); }, kFileProblem,
         "/dev/null is a device, not a file."},
        {"AFileOver2GiB",
         [](const std::string& dir) {
             const std::string path = Make(dir + "/huge.bin", "x");
             // Grows the one-byte file to 2147483649 bytes, one more than 2 GiB, without writing
             // them. The ll matters, as 2 << 30 does not fit an int. The excess is too small to
             // show, hence "2.0 GiB" in the expected text.
             EXPECT_EQ(::truncate(path.c_str(), (2ll << 30) + 1), 0);
             return path;
         },
         kFileProblem, "is 2.0 GiB: larger than 2 GiB, more than the wizard can send."},
        {"AnEmptyFile", [](const std::string& dir) { return Make(dir + "/empty.hex", ""); },
         CChooseFile::kEmptyText, "empty.hex is empty: there is nothing to flash."},
        {"BlankLinesOnly",
         [](const std::string& dir) { return Make(dir + "/blank.hex", "\r\n \n\t\n"); },
         CChooseFile::kBlankText, "holds nothing but blank lines: there is nothing to flash."},
    };
}

class FilePageRefuses : public SimWizardFixture, public ::testing::WithParamInterface<BadFile> {};

// Has a bad name refused and then a good one accepted on the same page, which shows that a refusal
// leaves nothing behind that blocks the next try.
TEST_P(FilePageRefuses, WithItsMessageSaysWhyAndStaysThenTakesAGoodFile) {
    StartDevice(DeviceOptions());
    const std::string bad = GetParam().make(Dir());
    // The shortest valid HEX file, an end record alone: 00 + 00 + 00 + 01 + FF = 0x100, whose low
    // byte is 0 as the checksum rule demands.
    const std::string good = WriteFile("good.hex", ":00000001FF\r\n");
    // Starts as the wrong answer, so the check at the end fails if the step that sets it never
    // runs.
    bool openAfterRefusal = true;
    std::string why, whyAfterGood;
    ToPortPage();
    // Each step is a name, a condition to wait for and an action. They are only queued here and
    // run inside RunWizard(), so they may hold references to the locals, and the results are
    // checked after it returns.
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                TypeInto(res::IDC_FILENAME, bad);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the message",
            [this] { return m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox(); },
            [&, this] {
                // The condition wants one box shown and none open, so what is read from here on is
                // the state after the box has closed.
                EXPECT_EQ(ActivePage(), kFile);
                openAfterRefusal = g_flashFile.IsOpen();
                // Has to be read before the good file is entered, because accepting that one
                // clears the text.
                why = PageText(Sheet(), kFile, res::IDC_FILE_PROBLEM);
                TypeInto(res::IDC_FILENAME, good);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [&, this] {
                EXPECT_TRUE(g_flashFile.IsOpen());
                // The file page is no longer the active one but still has its window, so its text
                // can be read from here.
                whyAfterGood = PageText(Sheet(), kFile, res::IDC_FILE_PROBLEM);
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    // Comparing the whole list also proves that the good file brought up no second box.
    EXPECT_EQ(m_backend.messageBoxes, std::vector<std::string>{GetParam().message});
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
    EXPECT_EQ(whyAfterGood, "");
    EXPECT_FALSE(openAfterRefusal);
    EXPECT_FALSE(g_flashFile.IsOpen()) << "the Cancel teardown closes it";
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Names, FilePageRefuses, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.name; });

class FilePage : public SimWizardFixture {
protected:
    // UnattendedRun sets the run options; putting the defaults back keeps them from reaching a
    // later test.
    void TearDown() override {
        SimWizardFixture::TearDown();
        m_app.m_runOptions = {};
    }

    // A HEX image of `bytes` bytes of data with the checksum of one line wrong.
    static std::string DamagedHex(size_t bytes, int line) {
        std::string text = IntelHex::Encode(SampleFirmware::Image(bytes));
        size_t at = 0;
        for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
        const size_t end = text.find('\r', at);
        // The last character before the CR is the low digit of the checksum. A '0' becomes '1' and
        // anything else '0', so it always changes, remains a hex digit and keeps the length; the
        // data bytes stay as they were.
        char& digit = text[end - 1];
        digit = digit == '0' ? '1' : '0';
        return text;
    }

    // Bytes that the device got while it was not listening, or at all.
    bool DeviceGotNothing() const {
        // Needs StartDevice() first, as m_device is used without a check.
        for (const Device::Event& e : m_device->Events())
            if (e.kind == Device::EventKind::kReceived || e.kind == Device::EventKind::kIgnored)
                return false;
        return m_device->YCount() == 0;
    }
};

TEST_F(FilePage, BrowseOffersTheThreeFiltersAndFillsInTheChosenPathOrKeepsTheText) {
    StartDevice(DeviceOptions());
    const std::string chosen = WriteFile("chosen.bin", "data");
    std::string afterCancel, afterChoice;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [this] {
                TypeInto(res::IDC_FILENAME, "typed.hex");
                m_backend.fileDialogAnswer.clear();  // the user cancels the dialog
                ClickControl(res::IDC_BROWSE);
            })
        .Then(
            "the dialog cancelled", [this] { return m_backend.fileDialogs.size() == 1; },
            [&, this] {
                // The backend records each dialog request, so the count of 1 or 2 tells which of
                // the two clicks has been served.
                afterCancel = FileBoxText();
                m_backend.fileDialogAnswer = chosen;
                ClickControl(res::IDC_BROWSE);
            })
        .Then(
            "a file chosen", [this] { return m_backend.fileDialogs.size() == 2; },
            [&, this] {
                afterChoice = FileBoxText();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] {
                // Next must open the path that Browse filled in, not the "typed.hex" that stood
                // there before.
                EXPECT_EQ(g_flashFile.GetFilePath(), m_backend.fileDialogAnswer);
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);

    EXPECT_EQ(afterCancel, "typed.hex");
    EXPECT_EQ(afterChoice, chosen);
    ASSERT_EQ(m_backend.fileDialogs.size(), 2u);
    const ui::FileDialogRequest& request = m_backend.fileDialogs[0];
    EXPECT_EQ(request.defaultExtension, "hex");
    // The dialog starts without a name even though the box held "typed.hex" when Browse was
    // clicked.
    EXPECT_EQ(request.initialName, "");
    EXPECT_EQ(request.flags, 0x80006u);
    EXPECT_EQ(request.filters, (std::vector<std::pair<std::string, std::string>>{
                                   {"VELKOR Flash Bios Files (*.hex)", "*.hex"},
                                   {"VELKOR Debug Files(*.dbg)", "*.dbg"},
                                   {"All Files (*.*)", "*.*"}}));
}

TEST_F(FilePage, ADamagedHexFileIsNamedAndGoBackIsTheDefault) {
    StartDevice(DeviceOptions());
    const std::string file = WriteFile("cut.hex", DamagedHex(4096, 100));
    // The common start of the fault's wording in the box and on the page. The checksum values that
    // follow it are not compared.
    const std::string fault = "Line 100: the checksum is ";
    std::vector<std::string> buttons;
    int defaultId = 0;
    std::string why;
    bool openAfter = true;
    // Keeps the box on screen until a step answers it; otherwise it would be gone before its
    // buttons could be read.
    m_backend.autoCloseMessageBoxes = false;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                TypeInto(res::IDC_FILENAME, file);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the box", [this] { return m_backend.OpenMessageBox() != nullptr; },
            [&, this] {
                ui::Window* box = m_backend.OpenMessageBox();
                for (ui::Window* child : box->Children()) buttons.push_back(child->Text());
                // The buttons and the default are read before the close is posted, while the box
                // window still exists.
                defaultId = static_cast<ui::MessageBoxWindow*>(box)->DefaultId();
                // Esc, Enter or the title bar's close: the default.
                ui::PostMessage(box->Handle(), ui::WM_CLOSE, 0, 0);
            })
        .Then(
            "back on the file page",
            [this] { return OnPage(kFile) && m_backend.OpenMessageBox() == nullptr; },
            [&, this] {
                why = PageText(Sheet(), kFile, res::IDC_FILE_PROBLEM);
                openAfter = g_flashFile.IsOpen();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);

    ASSERT_EQ(m_backend.messageBoxes.size(), 1u);
    const std::string& text = m_backend.messageBoxes[0];
    // rfind() with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(text.rfind(CChooseFile::kDamagedIntro + fault, 0), 0u) << text;
    EXPECT_NE(text.find(CChooseFile::kDamagedQuestion), std::string::npos) << text;
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Flash it anyway", "&Go back"}));
    // Closing the box picks the default, so the default has to be the choice that sends nothing.
    EXPECT_EQ(defaultId, CChooseFile::kGoBack);
    EXPECT_EQ(why.rfind("The file is damaged: " + fault, 0), 0u) << why;
    EXPECT_FALSE(openAfter);
    EXPECT_TRUE(DeviceGotNothing());
}

TEST_F(FilePage, FlashItAnywaySendsTheDamagedFileByteForByte) {
    StartDevice(DeviceOptions());
    const std::string bytes = DamagedHex(4096, 100);
    const std::string file = WriteFile("cut.hex", bytes);
    std::string summary;
    m_backend.autoCloseMessageBoxes = false;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                TypeInto(res::IDC_FILENAME, file);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the box", [this] { return m_backend.OpenMessageBox() != nullptr; },
            [this] {
                ui::TestBackend::Click(m_backend.OpenMessageBox(), CChooseFile::kFlashAnyway);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [&, this] {
                // Read before Next is pressed, while the instructions page is the one showing.
                summary = PageText(Sheet(), kInstructions, res::IDC_FIRMWARE_SUMMARY);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [this] { m_device->PowerOn(); })
        .Then(
            "the end", [this] { return OnPage(kFlash) && FlashStatus() == kFlashed; },
            [this] { Press(ui::IDCANCEL); });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_NE(summary.find("Intel HEX with a fault, sent anyway as it is: Line 100: "),
              std::string::npos)
        << summary;
    // Waits until the device holds the full length; if that never happens the test stops here.
    ASSERT_TRUE(WaitForImage(bytes.size()));
    // A plain comparison, so that a failure prints the two sizes and not thousands of bytes of HEX
    // text.
    EXPECT_TRUE(Image() == bytes) << "the device got " << Image().size() << " of " << bytes.size();
}

// What the instructions page says will be sent, for a file that is no HEX
// and for one that is.
TEST_F(FilePage, TheInstructionsPageSaysWhatWillBeSentAndTheDigestWhenItIsReady) {
    StartDevice(DeviceOptions());
    const std::vector<uint8_t> image = SampleFirmware::Image(3000);
    const std::string binary = WriteFile("fw.bin", std::string(image.begin(), image.end()));
    // 4096 data bytes from 0x8000 end at 0x8000 + 0x1000 - 1 = 0x8FFF, the range expected in the
    // summary.
    const std::string hexBytes = IntelHex::Encode(SampleFirmware::Image(4096), 0x8000);
    const std::string hex = WriteFile("fw.hex", hexBytes);
    const std::string binaryDigest = platform::Sha256::OfBytes(image.data(), image.size());
    // The digest is over the HEX text as it lies in the file, since that is what gets sent, not
    // over the 4096 bytes it encodes.
    const std::string hexDigest = platform::Sha256::OfBytes(hexBytes.data(), hexBytes.size());
    std::string forBinary, forHex;
    auto summary = [this] { return PageText(Sheet(), kInstructions, res::IDC_FIRMWARE_SUMMARY); };
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                TypeInto(res::IDC_FILENAME, binary);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the binary's digest",
            [&, this] {
                // The page can be up before its digest is known, so the step waits for the digest
                // itself and not just for the page.
                return OnPage(kInstructions) && summary().find(binaryDigest) != std::string::npos;
            },
            [&, this] {
                forBinary = summary();
                // Going back and choosing a second file also shows that the summary follows the
                // new file and keeps nothing of the first.
                Press(ui::ID_WIZBACK);
            })
        .Then(
            "the file page again", [this] { return OnPage(kFile); },
            [&, this] {
                TypeInto(res::IDC_FILENAME, hex);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the HEX file's digest",
            [&, this] {
                return OnPage(kInstructions) && summary().find(hexDigest) != std::string::npos;
            },
            [&, this] {
                forHex = summary();
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_TRUE(m_backend.messageBoxes.empty());
    // 3000 bytes make two full pieces and one of 952 bytes, and the time shown is one second for
    // each piece.
    EXPECT_EQ(forBinary, "What will be sent:\nFile: " + binary +
                             "\nSize: 3000 bytes, 3 pieces of 1024 bytes, about 3 s\n"
                             "Not Intel HEX: sent unchanged, without a check.\nSHA-256: " +
                             binaryDigest);
    const std::string size = std::to_string(hexBytes.size());
    // Rounds up, so a partly filled last piece counts: (3000 + 1023) / 1024 = 3. The size is that
    // of the HEX text, which is longer than its 4096 data bytes.
    const std::string pieces = std::to_string((hexBytes.size() + 1023) / 1024);
    EXPECT_EQ(forHex, "What will be sent:\nFile: " + hex + "\nSize: " + size + " bytes, " + pieces +
                          " pieces of 1024 bytes, about " + pieces +
                          " s\nIntel HEX, checked: 4096 data bytes at 0x8000 to 0x8FFF\n"
                          "SHA-256: " +
                          hexDigest);
}

// A digest that takes a while (a large file) is not waited for: the flash
// page asks for the switch-on at once, its log header says the digest is
// being computed, and gets it when the worker is done.
TEST_F(FilePage, TheLogHeaderGetsTheDigestWhenTheWorkerIsDone) {
    StartDevice(DeviceOptions());
    // The literal is split because a hex escape takes in every hex digit after it: in one piece,
    // the E would become part of \x7f.
    const std::string file = WriteFile("large.bin",
                                       "\x7f"
                                       "ELF");
    ASSERT_EQ(::truncate(file.c_str(), 64ll << 20), 0);  // a good part of a second of hashing
    std::string early, waited, late;
    // Gives an empty string while the flash page has no window yet, so it can be called at any
    // point of the run.
    auto header = [this] {
        ui::Control* box = Sheet() && Sheet()->m_flashBios.HasWindow()
                               ? ui::GetDlgItem(Sheet()->m_flashBios.GetWindow(), res::IDC_OUTPUT)
                               : nullptr;
        return box ? box->LogHeader() : std::string();
    };
    // Cuts out the one line, label included. If no newline follows, the count is huge and substr()
    // stops at the end of the text.
    auto digestLine = [](const std::string& text) {
        const size_t at = text.find("SHA-256:       ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    ToFlashPage(file);
    m_user
        .Then(
            "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [&] {
                // Must be the first thing the step does: the check of this text holds only while
                // the worker is still hashing.
                early = digestLine(header());
                // A log written now waits for it.
                waited = digestLine(g_run->image.WithDigest(header(), 20000));
            })
        .Then(
            "the digest in the header",
            [&] { return digestLine(header()).find("being computed") == std::string::npos; },
            [&, this] {
                late = digestLine(header());
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_EQ(early, "SHA-256:       being computed");
    // 15 characters of label and 64 hex digits, two for each of the 32 bytes of a SHA-256. This
    // has to come before the digit check, which would pass on a text that is too short.
    ASSERT_EQ(late.size(), 15u + 64u) << late;
    EXPECT_EQ(late.find_first_not_of("0123456789abcdef", 15), std::string::npos) << late;
    EXPECT_EQ(waited, late);
}

// Unattended: a file the page refuses ends the run before the device is
// asked for anything; the file came from the command line.
struct Unattended {
    const char* name;
    // The content of the file to write, except that the word "missing" means to write none and
    // pass a path that does not exist.
    std::string bytes;
    const char* message;  // the start of the one box shown
};

void PrintTo(const Unattended& row, std::ostream* os) { *os << row.name; }

// Built on FilePage for DeviceGotNothing() and for the TearDown() that resets the run options set
// here.
class UnattendedRun : public FilePage, public ::testing::WithParamInterface<Unattended> {};

TEST_P(UnattendedRun, EndsWithTheFileRejectedAndNothingSent) {
    StartDevice(DeviceOptions());
    RunOptions options;
    options.yes = true;
    options.file = GetParam().bytes == "missing" ? Dir() + "/missing.hex"
                                                 : WriteFile("fw.hex", GetParam().bytes);
    // Set before the wizard runs, because the file page is to show this file without any step
    // typing it.
    m_app.m_runOptions = options;
    std::string box;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the file page", [this] { return OnPage(kFile); },
            [&, this] {
                box = FileBoxText();
                Press(ui::ID_WIZNEXT);
            });
    // No step presses Cancel or answers a box, so this result shows that the run ended by itself.
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_EQ(box, options.file) << "the command line's file is typed in";
    EXPECT_EQ(g_run->outcome, FlashOutcome::kFileRejected);
    // An ASSERT, because the next check reads the first box and must not run on an empty list.
    ASSERT_EQ(m_backend.messageBoxes.size(), 1u);
    EXPECT_EQ(m_backend.messageBoxes[0].rfind(GetParam().message, 0), 0u)
        << m_backend.messageBoxes[0];
    EXPECT_FALSE(g_flashFile.IsOpen());
    EXPECT_TRUE(DeviceGotNothing());
}

// In the damaged record the bytes before the checksum add up to 0x0E, so F2 would be right; with
// F1 the sum is 0xFF instead of 0x100.
INSTANTIATE_TEST_SUITE_P(Files, UnattendedRun,
                         ::testing::Values(Unattended{"ADamagedHexFile", ":0400000001020304F1\n",
                                                      CChooseFile::kDamagedIntro},
                                           Unattended{"AnEmptyFile", "", CChooseFile::kEmptyText},
                                           Unattended{"AMissingFile", "missing", kFileProblem}),
                         [](const ::testing::TestParamInfo<Unattended>& p) {
                             return p.param.name;
                         });

}  // namespace
