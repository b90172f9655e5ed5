/*
 * Turns a sheet's buttons and system menu into the list of ConsoleKeys a page offers. Of() looks
 * the controls up afresh on each call and passes their labels through KeyFor(), which derives
 * name, word and letter. Nothing is kept, so a list holds only for the moment it was made.
 */
#include "platform/ui/console/SheetKeys.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/console/PageView.h"

namespace ui::console {

namespace {

ConsoleKey KeyFor(int id, const std::string& text, bool available) {
    ConsoleKey k;
    k.id = id;
    k.name = PageView::WithoutMnemonic(text);
    k.word = CommandInterpreter::Word(k.name);
    k.letter = PageView::Mnemonic(text);
    // A label with no mnemonic is pressed by the first character of its word.
    if (!k.letter && !k.word.empty()) k.letter = k.word[0];
    k.available = available;
    return k;
}

}  // namespace

std::vector<ConsoleKey> SheetKeys::Of(CPropertySheet* sheet) {
    std::vector<ConsoleKey> keys;
    Window* sw = sheet ? sheet->GetWindow() : nullptr;
    if (!sw) return keys;
    const bool sheetTakesInput = sw->IsEnabled() && !sheet->HasEnded();
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP}) {
        Control* b = GetDlgItem(sw, id);
        if (!b) continue;
        // A hidden or disabled button still gets an entry, marked unavailable; only Cancel may be
        // hidden and yet available.
        keys.push_back(
            KeyFor(id, b->Text(),
                   sheetTakesInput && b->IsEnabled() && (b->IsVisible() || id == IDCANCEL)));
    }
    if (CMenu* menu = sheet->GetSystemMenu(FALSE)) {
        for (const MenuItem& item : menu->Items()) {
            if (item.flags & MF_SEPARATOR || item.text.empty()) continue;
            ConsoleKey k = KeyFor(static_cast<int>(item.id), item.text, sheetTakesInput);
            k.about = true;
            keys.push_back(k);
        }
    }
    return keys;
}

std::string SheetKeys::Bare(const std::string& name) {
    std::string word = name;
    word.erase(0, word.find_first_not_of("< "));
    // When nothing is left, find_last_not_of() returns npos, which plus 1 wraps to 0, so erase()
    // clears the string rather than throws.
    word.erase(word.find_last_not_of(" >") + 1);
    return word;
}

}  // namespace ui::console
