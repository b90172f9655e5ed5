// A page as text: template order, labels with their fields, group boxes
// before what they frame, numbers on what can be changed.
#include <gtest/gtest.h>

#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/console/PageView.h"

using namespace ui;
using ui::console::ItemKind;
using ui::console::PageLayout;
using ui::console::PageView;

namespace {

// The block borders are lost in the joined string; every line ends in "\n", so one comparison
// covers the page's text and its order.
std::string Joined(const PageLayout& layout) {
    std::string s;
    for (const auto& b : layout.blocks)
        for (const auto& line : b.lines) s += line + "\n";
    return s;
}

// The group box stands after the radio buttons it frames, so template order alone would give its
// caption too late. The edit has no text of its own for a label: the static before it names it.
DialogTemplate PortLikePage() {
    DialogTemplate t{950, "Settings", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        {IDC_STATIC, ControlKind::kStatic, "Pick a port.", 21, 16, 166, 35, SS_CENTER, 0, ""},
        {IDC_STATIC, ControlKind::kPicture, "", 0, 0, 10, 10, 0, 129, "A picture"},
        {IDC_STATIC, ControlKind::kStatic, "Comm Port:", 41, 67, 36, 8, 0, 0, ""},
        {1001, ControlKind::kEdit, "", 85, 64, 40, 14, ES_AUTOHSCROLL, 0, "Port number"},
        {1002, ControlKind::kSpin, "", 126, 64, 10, 14, UDS_AUTOBUDDY | UDS_SETBUDDYINT, 0, ""},
        {1007, ControlKind::kRadioButton, "19200", 90, 94, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0,
         ""},
        {1008, ControlKind::kRadioButton, "38400", 90, 109, 42, 10, BS_AUTORADIOBUTTON, 0, ""},
        {IDC_STATIC, ControlKind::kGroupBox, "Baud Rate", 41, 86, 94, 39, 0, 0, ""},
        {1004, ControlKind::kPushButton, "&Browse", 150, 99, 50, 14, 0, 0, ""},
        {1003, ControlKind::kEdit, "", 7, 130, 196, 20, ES_MULTILINE | ES_READONLY, 0, "Output"},
    };
    return t;
}

// Template 950 must be registered before the page's controls can be made from it.
TEST(PageView, ShowsTheTemplateInOrderWithGroupBoxesFirstAndNumberedItems) {
    RegisterDialogTemplate(PortLikePage());
    Window page(WindowRole::kPage, nullptr, 950);
    CreateControls(&page, *FindDialogTemplate(950));
    // The low word is the upper limit and the high word the lower, so MAKELONG(35, 1) is the 1-35
    // of the expected text.
    GetDlgItem(&page, 1002)->WindowProc(UDM_SETRANGE, 0, MAKELONG(35, 1));
    // The position reaches the page as the text of the edit before the spin, its buddy: "Comm
    // Port: 4".
    GetDlgItem(&page, 1002)->SetSpinPos(4);
    GetDlgItem(&page, 1008)->SetCheck(true);
    // A disabled radio button keeps its line but gets no number, so 38400 is item 2 and Browse
    // item 3.
    GetDlgItem(&page, 1007)->EnableWindow(false);

    PageLayout layout = PageView::Build(page, 0);
    EXPECT_EQ(Joined(layout),
              "  Pick a port.\n"
              "   1) Comm Port: 4   (1-35; + or - steps)\n"
              "  Baud Rate:\n"
              "        ( ) 19200  (not available)\n"
              "     2) (*) 38400\n"
              "   3) [Browse]\n");
    // Edit and spin count as one item, the disabled radio button as none, and the read-only box is
    // kept apart as the output.
    ASSERT_EQ(layout.items.size(), 3u);
    EXPECT_EQ(layout.items[0].kind, ItemKind::kSpinField);
    EXPECT_EQ(layout.items[0].label, "Comm Port");
    EXPECT_EQ(layout.items[0].lower, 1);
    EXPECT_EQ(layout.items[0].upper, 35);
    EXPECT_EQ(layout.items[1].kind, ItemKind::kRadio);
    EXPECT_EQ(layout.items[2].kind, ItemKind::kButton);
    EXPECT_EQ(layout.items[2].label, "Browse");
    // The read-only multi-line edit has no line in the blocks. It is handed over by handle, with a
    // label from the last field of its template entry.
    EXPECT_EQ(layout.output, GetDlgItem(&page, 1003)->Handle());
    EXPECT_EQ(layout.outputLabel, "Output");
}

TEST(PageView, WindowTextsAreShownNotObeyed) {
    RegisterDialogTemplate(PortLikePage());
    Window page(WindowRole::kPage, nullptr, 950);
    CreateControls(&page, *FindDialogTemplate(950));
    GetDlgItem(&page, 1001)->UserSetText("\x1b]0;x\x07");
    const std::string text = Joined(PageView::Build(page, 0));
    // The raw escape byte must be gone, and the next check shows that it was rewritten and not
    // just dropped together with its text.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("Comm Port: \\x1b]0;x\\x07"), std::string::npos);
}

TEST(PageView, AStatusTextIsWordsOnlyWhateverNumbersItCarries) {
    // The bar comes from a progress control's figures; a page without one
    // has no bar, though its words look like the flash page's.
    DialogTemplate t{951, "Flashing", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {{1006, ControlKind::kStatic, "", 19, 7, 173, 61, SS_CENTER, 0, ""}};
    RegisterDialogTemplate(t);
    Window page(WindowRole::kPage, nullptr, 951);
    CreateControls(&page, *FindDialogTemplate(951));
    GetDlgItem(&page, 1006)
        ->SetWindowText("Uploading Flash Bios\r\nFile size: 2500\r\nBytes so far: 1024");
    // Each CR LF makes one line, and each line gets the indent of two spaces.
    EXPECT_EQ(Joined(PageView::Build(page, 80)),
              "  Uploading Flash Bios\n  File size: 2500\n  Bytes so far: 1024\n");
}

TEST(PageView, WrapsAtWordsKeepsBreaksAndDropsTrailingEmptyLines) {
    // The width includes the indent: "  one two" takes 9 of 11 columns and " three" would make 15;
    // "  three four" would be 12, one too many.
    EXPECT_EQ(PageView::Wrap("one two three four", 11, "  "),
              (std::vector<std::string>{"  one two", "  three", "  four"}));
    // The empty line between a and b stays, without an indent; those after b go.
    EXPECT_EQ(PageView::Wrap("a\n\nb\n\n", 0, "  "), (std::vector<std::string>{"  a", "", "  b"}));
    // A word longer than the row is cut.
    EXPECT_EQ(PageView::Wrap("abcdefghijkl", 10, ""),
              (std::vector<std::string>{"abcdefghij", "kl"}));
}

TEST(PageView, MnemonicsGiveTheKeys) {
    EXPECT_EQ(PageView::Mnemonic("< &Back"), 'b');
    EXPECT_EQ(PageView::Mnemonic("&Next >"), 'n');
    EXPECT_EQ(PageView::Mnemonic("Cancel"), 0);
    // A doubled ampersand is a literal one and gives no key, so the search goes on to the single
    // one before "Chips". The key comes back in lower case, and 0 means there is none.
    EXPECT_EQ(PageView::Mnemonic("Fish && &Chips"), 'c');
    EXPECT_EQ(PageView::WithoutMnemonic("Fish && &Chips"), "Fish & Chips");
}

}  // namespace
