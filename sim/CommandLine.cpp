/*
 * Turns the simulator's command line into a DeviceOptions, and prints the help from the same table
 * that drives the parsing. Each row of the table pairs an option with a small function that checks
 * the value and stores it; the builders Switch, Number, Ms, Piece and Text make these functions
 * from a pointer to the field. Parse splits each argument into name and value, finds the row and
 * calls its function through a Context, which refers to the CommandLine's own members. The first
 * result other than kGo ends the parsing.
 */
#include "sim/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <vector>

namespace velkor::sim {
namespace {

// One hour, 60 * 60 * 1000 ms: the upper limit of every option built with Ms.
constexpr int64_t kMaxMs = 3'600'000;

// kGo lets Parse go on to the next argument; the others end it at once. So "--help --nonsense"
// shows the help, while "--nonsense --help" is an error.
enum class Outcome { kGo, kHelp, kVersion, kBad };

// What an option's parser works on.
struct Context {
    // References, not copies: what a parser writes here lands directly in the CommandLine object.
    // The Context lives only for one call, so no parser may keep it.
    DeviceOptions& options;
    bool& verbose;
    std::string& error;
    const std::string& name;
};

using Apply = std::function<Outcome(Context&, const std::string& value)>;

// One row of the option table. An option added there is parsed and listed in the help with no
// other change in this file.
struct Flag {
    const char* name;
    const char* value;  // nullptr: a switch
    // May hold line breaks; Usage indents the lines after the first.
    const char* help;
    // A switch's function is called too, with an empty value that it ignores.
    Apply apply;
};

// Reads a whole decimal number from min to max, both included. Returns false and leaves *value
// alone when the text is empty, overflows int64_t, lies outside the range or has anything beside
// the number.
bool ToInt(const std::string& text, int64_t min, int64_t max, int64_t* value) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character it cannot use, so "20ms" parses as 20 with ptr at
    // the "m"; comparing ptr with end is what refuses it. It also skips no leading space and takes
    // no "+".
    if (ec != std::errc() || ptr != end || v < min || v > max) {
        return false;
    }
    *value = v;
    return true;
}

// The lambda copies the member pointer, so it stays valid in the table after this function
// returns. A switch can only set its field to true; giving it twice changes nothing.
Apply Switch(bool DeviceOptions::*field) {
    return [field](Context& c, const std::string&) {
        c.options.*field = true;
        return Outcome::kGo;
    };
}

// Makes a parser for a numeric field, with T taken from the field. The range must fit T, because
// the cast below does not check. "--com 36" gives: bad value for --com: "36" (1 to 35).
template <typename T>
Apply Number(T DeviceOptions::*field, int64_t min, int64_t max) {
    return [field, min, max](Context& c, const std::string& value) {
        int64_t n = 0;
        if (!ToInt(value, min, max, &n)) {
            c.error = "bad value for " + c.name + ": \"" + value + "\" (" + std::to_string(min) +
                      " to " + std::to_string(max) + ")";
            return Outcome::kBad;
        }
        c.options.*field = static_cast<T>(n);
        return Outcome::kGo;
    };
}

// Zero is allowed, for no delay at all.
Apply Ms(int DeviceOptions::*field) { return Number(field, 0, kMaxMs); }
// Pieces count from 1, so 0 is refused.
Apply Piece(int DeviceOptions::*field) { return Number(field, 1, 1'000'000); }

// Stores the value as typed, without any check here.
Apply Text(std::string DeviceOptions::*field) {
    return [field](Context& c, const std::string& value) {
        c.options.*field = value;
        return Outcome::kGo;
    };
}

// Only the two exact spellings pass, so std::stoi below cannot throw; "019200" is refused.
Outcome Baud(Context& c, const std::string& value) {
    if (value != "19200" && value != "38400") {
        c.error = "bad value for --baud: \"" + value + "\" (19200 or 38400)";
        return Outcome::kBad;
    }
    c.options.baud = std::stoi(value);
    return Outcome::kGo;
}

// LineModel::Parse gets the option's field and the error text to write to; its bool becomes the
// Outcome.
Outcome Line(Context& c, const std::string& value) {
    return LineModel::Parse(value, &c.options.line, &c.error) ? Outcome::kGo : Outcome::kBad;
}

// Takes WORD:K, where K must leave at least one character on each side of the cut: 1 to 3 for
// FILE, 1 to 5 for JUMPER, only 1 for "N)". "FILE:2" stores the word FILE and the place 2.
Outcome CutAnswer(Context& c, const std::string& value) {
    const size_t colon = value.find(':');
    const std::string word = value.substr(0, colon);
    int64_t at = 0;
    // The test for a missing colon has to come first: npos + 1 wraps to 0, and ToInt would then be
    // given the whole value.
    if (colon == std::string::npos ||
        (word != "N)" && word != "FILE" && word != "ERROR" && word != "JUMPER") ||
        !ToInt(value.substr(colon + 1), 1, static_cast<int64_t>(word.size()) - 1, &at)) {
        c.error = "bad value for --cut-answer: \"" + value +
                  "\" (N), FILE, ERROR or JUMPER, a colon, and a place inside the word)";
        return Outcome::kBad;
    }
    c.options.cutAnswer = word;
    c.options.cutAnswerAt = static_cast<int>(at);
    return Outcome::kGo;
}

// Every option once: its name, its value's name, its help and its parser.
const std::vector<Flag>& Flags() {
    using O = DeviceOptions;
    // Built on the first call and kept until the program ends, so references and iterators into it
    // stay valid. The order of the rows is the order in the help.
    static const std::vector<Flag> flags = {
        {"--com", "N", "publish the device as COM N, 1 to 35 (default 1)", Number(&O::com, 1, 35)},
        {"--port-dir", "DIR",
         "where the comN link goes (default $VELKOR_FLASH_PORTS, else\n"
         "$XDG_CONFIG_HOME/velkor-flash/ports, else ~/.config/velkor-flash/ports)",
         Text(&O::portDir)},
        {"--replace", nullptr, "replace a comN link that points at a device that exists",
         Switch(&O::replaceLink)},
        {"--baud", "RATE", "the speed the device runs at: 19200 (default) or 38400", Baud},
        {"--image", "FILE", "write the image the device receives to FILE", Text(&O::imagePath)},
        {"--image-size", "BYTES",
         "the image ends after BYTES bytes (it also ends at the\n"
         "Intel HEX end record :00000001FF)",
         Number(&O::imageSize, 1, INT32_MAX)},
        {"--power-on-after", "MS", "switch the device on MS milliseconds after start",
         Ms(&O::powerOnAfterMs)},
        {"--power-on-when-configured", "MS",
         "switch the device on MS milliseconds after the other end set the line to its speed",
         Ms(&O::powerOnWhenConfiguredMs)},
        {"--boot-delay", "MS", "power-on to banner (default 500)", Ms(&O::bootMs)},
        {"--erase-delay", "MS", "\"Y\" to \"FILE\" (default 2000)", Ms(&O::eraseMs)},
        {"--piece-idle", "MS", "a short piece is complete after MS idle (default 300)",
         Ms(&O::pieceIdleMs)},
        {"--program-delay", "MS", "last piece to \"JUMPER\" (default 3000)", Ms(&O::programMs)},
        {"--split-gap", "MS", "gap between the parts of a split or cut answer (default 20)",
         Ms(&O::splitGapMs)},
        {"--no-prompt", nullptr, "fault: no prompt, \"FILE\" straight after the banner",
         Switch(&O::noPrompt)},
        {"--silent", nullptr, "fault: the device says nothing at all", Switch(&O::silent)},
        {"--error-after", "K", "fault: \"ERROR\" instead of the star for piece K",
         Piece(&O::errorAfterPiece)},
        {"--error-delay", "MS", "with --error-after: the \"ERROR\" MS after the piece is in",
         Ms(&O::errorDelayMs)},
        {"--jumper-after", "K", "fault: \"JUMPER\" instead of the star for piece K",
         Piece(&O::jumperAfterPiece)},
        {"--error-at-end", nullptr, "fault: \"ERROR\" instead of \"JUMPER\" once the image is in",
         Switch(&O::errorAtEnd)},
        {"--split", nullptr, "fault: every answer in two writes, cut inside its word",
         Switch(&O::splitAnswers)},
        {"--cut-answer", "WORD:K",
         "cut the answer N), FILE, ERROR or JUMPER after K characters of\n"
         "its word, --split-gap apart",
         CutAnswer},
        {"--noise", nullptr, "fault: NUL, binary bytes and escape sequences around every answer",
         Switch(&O::noise)},
        {"--echo", nullptr, "fault: send back every byte received", Switch(&O::echo)},
        {"--echo-from", "BYTES", "with --echo: the image's echo begins at this byte",
         Number(&O::echoFrom, 0, INT32_MAX)},
        {"--echo-until", "BYTES", "with --echo: the image's echo ends before this byte",
         Number(&O::echoUntil, 1, INT32_MAX)},
        {"--echo-change", "N", "with --echo: every N-th byte of the image comes back changed",
         Number(&O::echoChangeEvery, 1, INT32_MAX)},
        {"--restart-after", "K", "fault: start again (banner and prompt) once piece K is in",
         Piece(&O::restartAfterPiece)},
        {"--restart-stays", nullptr, "with --restart-after: then stay at the prompt",
         Switch(&O::restartStays)},
        {"--idle-end-after", "K",
         "fault: from piece K on, give up and say \"JUMPER\" after --idle-end MS\n"
         "without a byte",
         Piece(&O::idleEndAfterPiece)},
        {"--idle-end", "MS", "how long --idle-end-after waits (default 3000)", Ms(&O::idleEndMs)},
        {"--error-after-jumper", "MS", "fault: \"VERIFY ERROR\" MS after the final \"JUMPER\"",
         Ms(&O::errorAfterJumperMs)},
        {"--garble-wrong-speed", nullptr,
         "at another speed than the device's, send what the host's UART would receive",
         Switch(&O::garbleWrongSpeed)},
        {"--flood", "BYTES", "fault: BYTES bytes of text at power-on, before the banner",
         Number(&O::floodBytes, 1, 1 << 30)},
        {"--flood-rate", "BYTES", "the flood goes at BYTES bytes a second, the banner after it",
         Number(&O::floodRate, 1, 1 << 30)},
        {"--pack-star", nullptr,
         "fault: the star and the answer after it (ERROR, JUMPER) in one write",
         Switch(&O::packStar)},
        {"--stutter", nullptr, "fault: every answer's word with its first letter twice",
         Switch(&O::stutter)},
        {"--hang-up-after", "K", "fault: close the line once piece K is in",
         Piece(&O::hangUpAfterPiece)},
        {"--paced", nullptr, "bytes cross at the real rate of the line, both ways",
         Switch(&O::paced)},
        {"--line", "MODEL",
         "how the device's output reaches the host: whole (default),\n"
         "uart, usb or cut:SEED (see below)",
         Line},
        {"--verbose", nullptr, "also print every burst received",
         [](Context& c, const std::string&) {
             // verbose is not a DeviceOptions field, so Switch cannot set it.
             c.verbose = true;
             return Outcome::kGo;
         }},
        {"--help", nullptr, "show this text",
         [](Context&, const std::string&) { return Outcome::kHelp; }},
        {"--version", nullptr, "show the version",
         [](Context&, const std::string&) { return Outcome::kVersion; }},
    };
    return flags;
}

}  // namespace

// Lays the options out in two columns, the help text starting at column 26, then adds the line
// models.
std::string CommandLine::Usage() {
    std::string text =
        "usage: velkor-tnc-sim [OPTION]...\n"
        "A simulated VELKOR TNC on a pseudo-terminal, published as a COM port for\n"
        "velkor-flash. Press Enter (or write a line to standard input, or send\n"
        "SIGUSR1) to switch the device on; again for a power cycle. Ctrl-C or\n"
        "SIGTERM ends it and removes the link.\n\n";
    for (const Flag& flag : Flags()) {
        std::string left = std::string("  ") + flag.name;
        if (flag.value != nullptr) {
            left += std::string(" ") + flag.value;
        }
        // Pads to 26 characters, but always by at least one space. "  --baud RATE" has 13 and is
        // filled up to 26; "  --power-on-when-configured MS" has 31 and becomes 32, so its help
        // starts further right.
        left.resize(std::max<size_t>(left.size() + 1, 26), ' ');
        std::string help = flag.help;
        size_t pos = 0;
        while ((pos = help.find('\n', pos)) != std::string::npos) {
            help.replace(pos, 1, "\n" + std::string(26, ' '));
            // Steps over the line break and the 26 spaces just put in, 27 characters; otherwise
            // find would meet the same break again and the loop would never end.
            pos += 27;
        }
        text += left + help + "\n";
    }
    text += "\nLine models (--line):\n";
    text += LineModel::Description();
    return text;
}

// Expects the arguments without the program's name, since args[0] is already looked up as an
// option. An empty list gives kRun with the defaults. If an option is repeated, the later one
// overwrites the earlier. After kError, options before the bad one have already been stored.
CommandLine::Result CommandLine::Parse(const std::vector<std::string>& args) {
    // Starting afresh keeps a second call free of the first one's options and error.
    m_options = DeviceOptions{};
    m_verbose = false;
    m_error.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Splits at the first "=", so "--image=a=b" has the value "a=b". Only an argument starting
        // with "--" is split.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const auto& flags = Flags();
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return name == f.name; });
        if (flag == flags.end()) {
            m_error = "unknown option " + args[i];
            return Result::kError;
        }
        // inlineValue, not the text of value, decides here, so "--silent=" is refused as well.
        if (flag->value == nullptr && inlineValue) {
            m_error = name + " takes no value";
            return Result::kError;
        }
        if (flag->value != nullptr && !inlineValue) {
            if (i + 1 >= args.size()) {
                m_error = name + " needs a value (" + flag->value + ")";
                return Result::kError;
            }
            // The next argument is taken whatever it looks like, even if it starts with "--"; the
            // increment keeps the loop from reading it again as an option.
            value = args[++i];
        }
        Context context{m_options, m_verbose, m_error, name};
        switch (flag->apply(context, value)) {
            case Outcome::kGo:
                // Leaves only the switch; the loop goes on with the next argument.
                break;
            case Outcome::kHelp:
                return Result::kHelp;
            case Outcome::kVersion:
                return Result::kVersion;
            case Outcome::kBad:
                return Result::kError;
        }
    }
    return Result::kRun;
}

}  // namespace velkor::sim
