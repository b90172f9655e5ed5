#include "sim/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>

namespace velkor::sim {
namespace {

struct Flag {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* help;
};

const Flag kFlags[] = {
    {"--com", "N", "publish the device as COM N, 1 to 35 (default 1)"},
    {"--port-dir", "DIR",
     "where the comN link goes (default $VELKOR_FLASH_PORTS, else\n"
     "$XDG_CONFIG_HOME/velkor-flash/ports, else ~/.config/velkor-flash/ports)"},
    {"--replace", nullptr, "replace a comN link that points at a device that exists"},
    {"--baud", "RATE", "the speed the device runs at: 19200 (default) or 38400"},
    {"--image", "FILE", "write the image the device receives to FILE"},
    {"--image-size", "BYTES",
     "the image ends after BYTES bytes (it also ends at the\n"
     "Intel HEX end record :00000001FF)"},
    {"--power-on-after", "MS", "switch the device on MS milliseconds after start"},
    {"--power-on-when-configured", "MS",
     "switch the device on MS milliseconds after the other end set the line to its speed"},
    {"--boot-delay", "MS", "power-on to banner (default 500)"},
    {"--erase-delay", "MS", "\"Y\" to \"FILE\" (default 2000)"},
    {"--piece-idle", "MS", "a short piece is complete after MS idle (default 300)"},
    {"--program-delay", "MS", "last piece to \"JUMPER\" (default 3000)"},
    {"--split-gap", "MS", "gap between the parts of a split answer (default 20)"},
    {"--no-prompt", nullptr, "fault: no prompt, \"FILE\" straight after the banner"},
    {"--silent", nullptr, "fault: the device says nothing at all"},
    {"--error-after", "K", "fault: \"ERROR\" instead of the star for piece K"},
    {"--jumper-after", "K", "fault: \"JUMPER\" instead of the star for piece K"},
    {"--split", nullptr, "fault: every answer in two writes, cut inside its word"},
    {"--cut-answer", "WORD:K",
     "cut the answer N), FILE, ERROR or JUMPER after K characters of\n"
     "its word, --split-gap apart"},
    {"--error-at-end", nullptr, "fault: \"ERROR\" instead of \"JUMPER\" once the image is in"},
    {"--noise", nullptr, "fault: NUL, binary bytes and escape sequences around every answer"},
    {"--echo", nullptr, "fault: send back every byte received"},
    {"--flood", "BYTES", "fault: BYTES bytes of text at power-on, before the banner"},
    {"--hang-up-after", "K", "fault: close the line once piece K is in"},
    {"--paced", nullptr, "bytes cross at the real rate of the line, both ways"},
    {"--line", "MODEL",
     "how the device's output reaches the host: whole (default),\nuart, usb or cut:SEED (see "
     "below)"},
    {"--verbose", nullptr, "also print every burst received"},
    {"--help", nullptr, "show this text"},
    {"--version", nullptr, "show the version"},
};

bool ToInt(const std::string& text, int64_t min, int64_t max, int64_t* value) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || v < min || v > max) {
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

std::string CommandLine::Usage() {
    std::string text =
        "usage: velkor-tnc-sim [OPTION]...\n"
        "A simulated VELKOR TNC on a pseudo-terminal, published as a COM port for\n"
        "velkor-flash. Press Enter (or write a line to standard input, or send\n"
        "SIGUSR1) to switch the device on; again for a power cycle. Ctrl-C or\n"
        "SIGTERM ends it and removes the link.\n\n";
    for (const Flag& flag : kFlags) {
        std::string left = std::string("  ") + flag.name;
        if (flag.value != nullptr) {
            left += std::string(" ") + flag.value;
        }
        left.resize(std::max<size_t>(left.size() + 1, 26), ' ');
        std::string help = flag.help;
        size_t pos = 0;
        while ((pos = help.find('\n', pos)) != std::string::npos) {
            help.replace(pos, 1, "\n" + std::string(26, ' '));
            pos += 27;
        }
        text += left + help + "\n";
    }
    text += "\nLine models (--line):\n";
    text += LineModel::Description();
    return text;
}

CommandLine::Result CommandLine::Parse(const std::vector<std::string>& args) {
    m_options = Device::Options{};
    m_verbose = false;
    m_error.clear();
    const int64_t kMaxMs = 3'600'000;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const Flag* flag = nullptr;
        for (const Flag& f : kFlags) {
            if (name == f.name) {
                flag = &f;
            }
        }
        if (flag == nullptr) {
            m_error = "unknown option " + args[i];
            return Result::kError;
        }
        if (flag->value == nullptr && inlineValue) {
            m_error = name + " takes no value";
            return Result::kError;
        }
        if (flag->value != nullptr && !inlineValue) {
            if (i + 1 >= args.size()) {
                m_error = name + " needs a value (" + flag->value + ")";
                return Result::kError;
            }
            value = args[++i];
        }
        int64_t n = 0;
        auto number = [&](int64_t min, int64_t max) {
            if (!ToInt(value, min, max, &n)) {
                m_error = "bad value for " + name + ": \"" + value + "\" (" + std::to_string(min) +
                          " to " + std::to_string(max) + ")";
                return false;
            }
            return true;
        };
        auto ms = [&](int* target) {
            if (!number(0, kMaxMs)) {
                return false;
            }
            *target = static_cast<int>(n);
            return true;
        };
        auto piece = [&](int* target) {
            if (!number(1, 1'000'000)) {
                return false;
            }
            *target = static_cast<int>(n);
            return true;
        };
        Device::Options& o = m_options;
        bool ok = true;
        if (name == "--help") {
            return Result::kHelp;
        } else if (name == "--version") {
            return Result::kVersion;
        } else if (name == "--com") {
            ok = number(1, 35);
            o.com = static_cast<int>(n);
        } else if (name == "--port-dir") {
            o.portDir = value;
        } else if (name == "--replace") {
            o.replaceLink = true;
        } else if (name == "--baud") {
            ok = value == "19200" || value == "38400";
            if (!ok) {
                m_error = "bad value for --baud: \"" + value + "\" (19200 or 38400)";
            } else {
                o.baud = std::stoi(value);
            }
        } else if (name == "--image") {
            o.imagePath = value;
        } else if (name == "--image-size") {
            ok = number(1, INT32_MAX);
            o.imageSize = n;
        } else if (name == "--power-on-after") {
            ok = ms(&o.powerOnAfterMs);
        } else if (name == "--power-on-when-configured") {
            ok = ms(&o.powerOnWhenConfiguredMs);
        } else if (name == "--boot-delay") {
            ok = ms(&o.bootMs);
        } else if (name == "--erase-delay") {
            ok = ms(&o.eraseMs);
        } else if (name == "--piece-idle") {
            ok = ms(&o.pieceIdleMs);
        } else if (name == "--program-delay") {
            ok = ms(&o.programMs);
        } else if (name == "--split-gap") {
            ok = ms(&o.splitGapMs);
        } else if (name == "--no-prompt") {
            o.noPrompt = true;
        } else if (name == "--silent") {
            o.silent = true;
        } else if (name == "--error-after") {
            ok = piece(&o.errorAfterPiece);
        } else if (name == "--jumper-after") {
            ok = piece(&o.jumperAfterPiece);
        } else if (name == "--split") {
            o.splitAnswers = true;
        } else if (name == "--noise") {
            o.noise = true;
        } else if (name == "--echo") {
            o.echo = true;
        } else if (name == "--flood") {
            ok = number(1, 1 << 30);
            o.floodBytes = n;
        } else if (name == "--hang-up-after") {
            ok = piece(&o.hangUpAfterPiece);
        } else if (name == "--paced") {
            o.paced = true;
        } else if (name == "--line") {
            ok = LineModel::Parse(value, &o.line, &m_error);
        } else if (name == "--error-at-end") {
            o.errorAtEnd = true;
        } else if (name == "--cut-answer") {
            const size_t colon = value.find(':');
            const std::string word = value.substr(0, colon);
            ok = colon != std::string::npos &&
                 (word == "N)" || word == "FILE" || word == "ERROR" || word == "JUMPER");
            if (ok) {
                const std::string at = value.substr(colon + 1);
                ok = ToInt(at, 1, static_cast<int64_t>(word.size()) - 1, &n);
            }
            if (!ok) {
                m_error = "bad value for --cut-answer: \"" + value +
                          "\" (N), FILE, ERROR or JUMPER, a colon, and a place inside the word)";
            } else {
                o.cutAnswer = word;
                o.cutAnswerAt = static_cast<int>(n);
            }
        } else if (name == "--verbose") {
            m_verbose = true;
        }
        if (!ok) {
            return Result::kError;
        }
    }
    return Result::kRun;
}

}  // namespace velkor::sim
