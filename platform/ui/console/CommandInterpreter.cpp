/*
 * Turns one typed line into a Command by trying a fixed order of readings: the empty line, a sheet
 * key, an item number, a spin step, a path for a lone text field, and last a line that fits
 * nothing. The first reading that fits wins, so a key's letter or word beats the later ones. The
 * result carries indexes into the caller's vectors, which must stay unchanged until the command is
 * carried out.
 */
#include "platform/ui/console/CommandInterpreter.h"

#include <cctype>

#include "platform/ui/Win.h"

namespace ui::console {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A key that matches but is disabled still yields its index, with kUnavailable, so the caller can
// name it to the user.
Command Press(const std::vector<ConsoleKey>& keys, size_t i) {
    Command c;
    c.kind = keys[i].available ? Command::Kind::kPress : Command::Kind::kUnavailable;
    c.key = static_cast<int>(i);
    return c;
}

}  // namespace

std::string CommandInterpreter::Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    // For " 3 7\r", a is 1 and b is 3, so three characters are kept: "3 7".
    return s.substr(a, b - a + 1);
}

std::string CommandInterpreter::Word(const std::string& shown) {
    std::string w;
    for (char c : shown)
        if (std::isalnum(static_cast<unsigned char>(c)))
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

Command CommandInterpreter::Interpret(const std::string& line, const std::vector<ConsoleKey>& keys,
                                      const std::vector<ViewItem>& items) {
    const std::string lower = Lower(line);
    if (lower.empty()) {
        // Enter: Finish where it is offered, else Next.
        for (int id : {ID_WIZFINISH, ID_WIZNEXT})
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i].available && keys[i].id == id && !keys[i].about) return Press(keys, i);
        // No Finish or Next can be pressed now, so a disabled Next is picked and Enter yields
        // kUnavailable instead of kNothing.
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].id == ID_WIZNEXT && !keys[i].about) return Press(keys, i);
        return {};
    }
    const std::string word = Word(lower);
    for (size_t i = 0; i < keys.size(); ++i) {
        const ConsoleKey& k = keys[i];
        const bool byLetter = lower.size() == 1 && lower[0] == k.letter;
        // A line of punctuation such as "+" has an empty word, which must not match a key whose
        // word is empty too.
        const bool byWord = !word.empty() && (word == k.word || (k.about && word == "about"));
        if (byLetter || byWord || (lower == "?" && k.id == IDHELP && !k.about))
            return Press(keys, i);
    }

    if (std::isdigit(static_cast<unsigned char>(line[0]))) {
        size_t used = 0;
        int number = 0;
        // The bound keeps the number from overflowing. "12345" stops at 1234 with '5' left over,
        // so it is not taken as a number, while "1000" is still read whole.
        while (used < line.size() && std::isdigit(static_cast<unsigned char>(line[used])) &&
               number < 1000)
            number = number * 10 + (line[used++] - '0');
        if (used == line.size() || line[used] == ' ' || line[used] == '\t') {
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].number != number) continue;
                Command c;
                c.kind = Command::Kind::kItem;
                c.item = static_cast<int>(i);
                c.number = number;
                c.rest = Trim(line.substr(used));
                return c;
            }
            Command c;
            c.kind = Command::Kind::kNoSuchItem;
            c.number = number;
            return c;
        }
    }
    if (lower == "+" || lower == "-") {
        int spin = -1, count = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == ItemKind::kSpinField) {
                spin = static_cast<int>(i);
                ++count;
            }
        if (count == 1) {
            Command c;
            c.kind = Command::Kind::kItem;
            c.item = spin;
            c.rest = lower;
            return c;
        }
    }
    // A path typed where the page's one field takes a name: no need to
    // pick the field first.
    int text = -1, fields = 0;
    // Spin fields count but do not set `text`, so a page whose one field is a spin field does not
    // take a path.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != ItemKind::kTextField && items[i].kind != ItemKind::kSpinField)
            continue;
        ++fields;
        if (items[i].kind == ItemKind::kTextField) text = static_cast<int>(i);
    }
    if (fields == 1 && text >= 0 && line.find_first_of("/\\.~") != std::string::npos) {
        Command c;
        c.kind = Command::Kind::kItem;
        c.item = text;
        c.rest = line;
        return c;
    }
    Command c;
    c.kind = Command::Kind::kNotAKey;
    return c;
}

}  // namespace ui::console
