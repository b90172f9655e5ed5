// Typing into a page's fields on the console: line editing, completion of
// file names, each field's own history, and the file dialog as a typed name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ConsoleWizardFixture.h"
#include "platform/ui/CFileDialog.h"

using namespace consolewizard;

namespace {

TEST_F(ConsoleWizard, ReadlineEditsFieldsAndCompletesFileNames) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vf-console-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "firmware-unique-name.hex") << "x";
    Start(UserEnd::Kind::kTerminal);
    ASSERT_TRUE(backend->UsesReadline());
    int pos = 0;
    std::string fileName;
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        pos =
            static_cast<int>(ui::SendMessage(p.GetDlgItem(kPortSpin)->Handle(), UDM_GETPOS, 0, 0));
        fileName = p.GetDlgItem(kFileName)->Text();
        return 0;
    };
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        end->Type("1\r");
        ASSERT_TRUE(end->WaitFor("Comm Port (1-35): "));
        end->Type("9\r");
        ASSERT_TRUE(end->WaitFor("Comm Port: 9"));
        size_t mark = end->Size();
        end->Type("4\r");
        ASSERT_TRUE(end->WaitFor("Flash Filename: ", 5s, mark));
        end->Type((dir / "firmware-uni").string() + "\t");
        ASSERT_TRUE(end->WaitFor("que-name.hex", 5s, mark));
        end->Type("\r");
        // The page's own line for the field, not the prompt's echo of it.
        ASSERT_TRUE(end->WaitFor(
            "4) Flash Filename: " + (dir / "firmware-unique-name.hex").string(), 5s, mark));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\r");
    });
    fs::remove_all(dir);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(fileName, (dir / "firmware-unique-name.hex").string());
}

// What a person at an SSH terminal met: a Tab listing that stayed inside
// the page for good, Up in a field recalling the keys typed at the menu, and
// a pre-filled field promising that an empty line keeps it.
TEST_F(ConsoleWizard, TabListingsGoWithTheirLineAndFieldsKeepTheirOwnHistory) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vf-console-list-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "firmware-alpha.hex") << "x";
    std::ofstream(dir / "firmware-bravo.hex") << "x";
    Start(UserEnd::Kind::kTerminal);
    ASSERT_TRUE(backend->UsesReadline());
    std::string fileName;
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        fileName = p.GetDlgItem(kFileName)->Text();
        return 0;
    };
    size_t accepted = 0;
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        size_t mark = end->Size();
        end->Type("4\r");
        ASSERT_TRUE(end->WaitFor("an empty line leaves it empty.", 5s, mark));
        end->Type((dir / "firmware-").string() + "\t\t");
        ASSERT_TRUE(end->WaitFor("firmware-bravo.hex", 5s, mark));
        end->Type("a\t\r");
        // The page's row, not the prompt's echo of what was typed.
        ASSERT_TRUE(
            end->WaitFor("4) Flash Filename: " + (dir / "firmware-alpha.hex").string(), 5s, mark));
        accepted = end->Size();
        // Again: the line starts with the value, and Up recalls values only.
        end->Type("4\r");
        ASSERT_TRUE(
            end->WaitFor("Edit the Flash Filename (Tab completes) and press Enter.", 5s, accepted));
        end->Type("\x15\x1b[A\r");  // Ctrl-U, Up, Enter
        ASSERT_TRUE(end->WaitFor("Keys:", 5s, end->Size()));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\r");
    });
    fs::remove_all(dir);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(fileName, (dir / "firmware-alpha.hex").string()) << "Up recalled the menu's \"4\"";
    const std::string out = end->Output();
    EXPECT_EQ(out.find("firmware-bravo.hex", accepted), std::string::npos)
        << "the Tab listing is drawn after its line was taken";
}

TEST_F(ConsoleWizard, BrowseAsksForAFileNameWithTheDefaultExtension) {
    Start(UserEnd::Kind::kPipes);
    std::vector<std::string> results;
    sheet.settings.onCommand = [&](TestPage& p, int id, int code) {
        if (id != kBrowse || code != BN_CLICKED) return;
        CFileDialog dialog(TRUE, "hex", nullptr, OFN_EXPLORER | OFN_HIDEREADONLY,
                           "Flash Files (*.hex)|*.hex|All Files (*.*)|*.*||");
        if (dialog.DoModal() == IDOK) {
            results.push_back(dialog.GetPathName());
            p.GetDlgItem(kFileName)->SetWindowText(dialog.GetPathName());
        } else {
            results.push_back("(cancelled)");
        }
    };
    intptr_t result = Run([&] { end->Type("\n5\nfw\n5\n\nc\n"); });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::filesystem::current_path() / "fw.hex").string());
    EXPECT_EQ(results[1], "(cancelled)");
    EXPECT_NE(end->Output().find("*.hex, *.*"), std::string::npos);
}

}  // namespace
