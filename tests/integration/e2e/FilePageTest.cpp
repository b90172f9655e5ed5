// The firmware file page: what Next accepts, and Browse.
#include <sys/stat.h>

#include <string>

#include "SimWizardFixture.h"
#include "app/Globals.h"
#include "pages/CChooseFile.h"
#include "res/Resources.h"

namespace {

constexpr const char* kFileProblem = "The wizard is having a problem opening your flash bios file";

struct BadFile {
    const char* name;
    // Makes the thing to name in the test's folder; returns the name typed.
    std::string (*make)(const std::string& dir);
};

void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

std::vector<BadFile> BadFiles() {
    return {
        {"AMissingFile", [](const std::string& dir) { return dir + "/no-such.hex"; }},
        {"ADirectory", [](const std::string& dir) { return dir; }},
        {"AnEmptyName", [](const std::string&) { return std::string(); }},
        {"AFifoWithNoWriter",
         [](const std::string& dir) {
             const std::string path = dir + "/fifo.hex";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         }},
        {"ADevice", [](const std::string&) { return std::string("/dev/null"); }},
    };
}

class FilePageRefuses : public SimWizardFixture, public ::testing::WithParamInterface<BadFile> {};

TEST_P(FilePageRefuses, WithItsMessageAndStaysThenTakesAGoodFile) {
    StartDevice(DeviceOptions());
    const std::string bad = GetParam().make(Dir());
    const std::string good = WriteFile("good.hex", ":00000001FF\r\n");
    bool openAfterRefusal = true;
    ToPortPage();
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
                EXPECT_EQ(ActivePage(), kFile);
                openAfterRefusal = g_flashFile.IsOpen();
                TypeInto(res::IDC_FILENAME, good);
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] {
                EXPECT_TRUE(g_flashFile.IsOpen());
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    EXPECT_EQ(m_backend.messageBoxes, std::vector<std::string>{kFileProblem});
    EXPECT_FALSE(openAfterRefusal);
    EXPECT_FALSE(g_flashFile.IsOpen()) << "the Cancel teardown closes it";
}

INSTANTIATE_TEST_SUITE_P(Names, FilePageRefuses, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.name; });

using FilePage = SimWizardFixture;

TEST_F(FilePage, BrowseOffersTheThreeFiltersAndFillsInTheChosenPathOrKeepsTheText) {
    StartDevice(DeviceOptions());
    const std::string chosen = WriteFile("chosen.hex", "data");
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
                EXPECT_EQ(g_flashFile.GetFilePath(), m_backend.fileDialogAnswer);
                Press(ui::IDCANCEL);
            });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);

    EXPECT_EQ(afterCancel, "typed.hex");
    EXPECT_EQ(afterChoice, chosen);
    ASSERT_EQ(m_backend.fileDialogs.size(), 2u);
    const ui::FileDialogRequest& request = m_backend.fileDialogs[0];
    EXPECT_EQ(request.defaultExtension, "hex");
    EXPECT_EQ(request.initialName, "");
    EXPECT_EQ(request.flags, 0x80006u);
    EXPECT_EQ(request.filters, (std::vector<std::pair<std::string, std::string>>{
                                   {"VELKOR Flash Bios Files (*.hex)", "*.hex"},
                                   {"VELKOR Debug Files(*.dbg)", "*.dbg"},
                                   {"All Files (*.*)", "*.*"}}));
}

}  // namespace
