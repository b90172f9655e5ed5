#include "FlashConversationCases.h"

#include <cstring>
#include <stdexcept>

namespace conversation {
namespace {

void StarAndErrorAfterPiece2(Device::Options& o) {
    o.errorAfterPiece = 2;
    o.packStar = true;
}
void StarAndJumperAfterPiece2(Device::Options& o) {
    o.jumperAfterPiece = 2;
    o.packStar = true;
}
void StutteredErrorAfterPiece2(Device::Options& o) {
    o.errorAfterPiece = 2;
    o.stutter = true;
}
// The host's reads of a cut echo take real time that a lockstep clock does
// not count, while the device's programming time runs on: the JUMPER comes
// later, so that it still falls in the final wait.
void Echoing(Device::Options& o) {
    o.echo = true;
    o.programMs *= 4;
}
void EchoingPartOfTheTime(Device::Options& o) {
    Echoing(o);
    o.echoFrom = 1500;
    o.echoUntil = 3700;
}
void EchoingWithChanges(Device::Options& o) {
    Echoing(o);
    o.echoChangeEvery = 900;
}
// The VELKOR's own messages, as a firmware image may carry them.
constexpr char kVelkorWords[] = "REMOVE JUMPER*FLASH WRITE ERROR*(Y/N)? Send FILE now*";
void FloodBeforeThePrompt(Device::Options& o) {
    o.floodBytes = 6000;
    o.floodRate = 2000;
}

}  // namespace

std::vector<Row> Rows() {
    using ui::PSWIZB_BACK;
    using ui::PSWIZB_NEXT;
    return {
        {.name = "SuccessWithThePrompt",
         .wallClock = true,
         .kind = FileKind::kHex,
         .fileBytes = 2048,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        {.name = "SuccessWithoutThePrompt",
         .kind = FileKind::kHex,
         .fileBytes = 2048,
         .faults = [](Device::Options& o) { o.noPrompt = true; },
         .status = kFlashed,
         .buttons = PSWIZB_NEXT,
         .yCount = 0},
        {.name = "SuccessAt38400",
         .baud = 38400,
         .faults = [](Device::Options& o) { o.baud = 38400; },
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        // A JUMPER while most of the file is still to go is the device
        // giving up, not a flash: the rest is not sent, and it says so.
        {.name = "JumperDuringTheUpload",
         .wallClock = true,
         .clockFactor = 2,
         .fileBytes = 5000,
         .faults = [](Device::Options& o) { o.jumperAfterPiece = 2; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel,
         .exitStatus = 10},
        {.name = "ErrorDuringTheUpload",
         .clockFactor = 2,
         .fileBytes = 5000,
         .faults = [](Device::Options& o) { o.errorAfterPiece = 2; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "ErrorAfterTheLastPiece",
         .faults = [](Device::Options& o) { o.errorAtEnd = true; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .resultOfRun = kCancel},
        {.name = "SilenceAfterTheLastPiece",
         .clockFactor = 50,
         .fileBytes = 1500,
         .faults = [](Device::Options& o) { o.imageSize = 0; },
         .status = kLastProgress,
         .buttons = PSWIZB_BACK | PSWIZB_NEXT},
        {.name = "NoAnswerAtSwitchOn",
         .clockFactor = 200,
         .act = Act::kLeaveOff,
         .status = kTurnOn,
         .buttons = PSWIZB_BACK,
         .messages = {kNoContact},
         .sentBytes = 0,
         .yCount = 0,
         .resultOfRun = kCancel},
        {.name = "CancelDuringTheSwitchOnWait",
         .act = Act::kCancelAtSwitchOn,
         .status = kTurnOn,
         .messages = {kCancelled},
         .sentBytes = 0,
         .yCount = 0,
         .resultOfRun = kCancel},
        {.name = "CancelDuringTheUpload",
         .fileBytes = 5000,
         .act = Act::kCancelAfterPiece2,
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "BackDuringTheSwitchOnWait",
         .act = Act::kBackAtSwitchOn,
         .status = kTurnOn,
         .buttons = PSWIZB_BACK | PSWIZB_NEXT,
         .messages = {kNoContact},
         .sentBytes = 0,
         .yCount = 0,
         .resultOfRun = kCancel,
         .endPage = kInstructions},
        // The wizard's own threads must see the line drop during the pause
        // after the piece: only the wall clock gives them that time.
        {.name = "HangUpDuringTheUpload",
         .wallClock = true,
         .fileBytes = 5000,
         .faults = [](Device::Options& o) { o.hangUpAfterPiece = 2; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .messages = {kNoContact},
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "A2500ByteFile",
         .fileBytes = 2500,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT,
         .pieces = {1024, 1024, 452}},
        // The device's answers as real lines hand them over: packed with
        // the star before them, after an echo of what it was sent, with a
        // letter twice, after a flood.
        {.name = "StarAndErrorInOneWrite",
         .clockFactor = 2,
         .fileBytes = 5000,
         .faults = StarAndErrorAfterPiece2,
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "StarAndJumperInOneWriteDuringTheUpload",
         .clockFactor = 2,
         .fileBytes = 5000,
         .faults = StarAndJumperAfterPiece2,
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel,
         .exitStatus = 10},
        // Behind an Intel HEX file's end record only line ends are left: the
        // JUMPER that answers the piece holding it is the whole image.
        {.name = "JumperOnceTheEndRecordHasGone",
         .clockFactor = 2,
         .kind = FileKind::kHex,
         .fileBytes = 1024,
         .faults = [](Device::Options& o) { o.packStar = true; },
         .status = kFlashed,
         .buttons = PSWIZB_BACK | PSWIZB_NEXT,
         .sentUpToEndRecord = true,
         .trailer = std::string(1500, '\n') + "\x1a",
         .exitStatus = 0},
        // The VELKOR starts again (a power glitch, a reset): nothing more
        // goes, whether it then stays at its prompt or would take the next
        // piece's "Y" for the answer to it.
        {.name = "RestartDuringTheUpload",
         .fileBytes = 8000,
         .faults = [](Device::Options& o) { o.restartAfterPiece = 2; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .yCount = 0,
         .resultOfRun = kCancel,
         .imageBytes = 0,
         .exitStatus = 9},
        {.name = "RestartThatStaysAtItsPrompt",
         .fileBytes = 5000,
         .faults =
             [](Device::Options& o) {
                 o.restartAfterPiece = 2;
                 o.restartStays = true;
             },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .yCount = 0,
         .resultOfRun = kCancel,
         .imageBytes = 0,
         .exitStatus = 9},
        {.name = "RestartAfterTheLastPiece",
         .fileBytes = 3000,
         .faults = [](Device::Options& o) { o.restartAfterPiece = 3; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .yCount = 0,
         .resultOfRun = kCancel,
         .imageBytes = 0,
         .exitStatus = 9},
        // The device gives up waiting for a piece that is late (a machine
        // that stalled, a laptop that slept) and says it is done.
        {.name = "TheDeviceGivesUpWaiting",
         .fileBytes = 6000,
         .faults =
             [](Device::Options& o) {
                 o.idleEndAfterPiece = 2;
                 o.idleEndMs = o.pieceIdleMs;
             },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel,
         .exitStatus = 10,
         .overWholeWrites = false},
        // Its verify fails a moment after its JUMPER.
        {.name = "VerifyErrorAfterTheJumper",
         .kind = FileKind::kHex,
         .fileBytes = 2048,
         .faults = [](Device::Options& o) { o.errorAfterJumperMs = o.pieceIdleMs / 3; },
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .resultOfRun = kCancel,
         .exitStatus = 4},
        {.name = "StarAndJumperInOneWriteAfterTheLastPiece",
         .clockFactor = 2,
         .kind = FileKind::kHex,
         .fileBytes = 1024,
         .faults = [](Device::Options& o) { o.packStar = true; },
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        // Each byte sent comes back as it arrives, between the device's own
        // answers and inside them.
        {.name = "AnEchoingLine",
         .clockFactor = 2,
         .kind = FileKind::kHex,
         .fileBytes = 2048,
         .faults = Echoing,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        // An echo of nothing but the end record: the JUMPER comes after it.
        {.name = "AnEchoingLineWithAnEmptyImage",
         .clockFactor = 2,
         .kind = FileKind::kHex,
         .fileBytes = 0,
         .faults = Echoing,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        // Firmware whose echo holds stars and near misses of the answers,
        // between and around the device's own stars and JUMPER.
        {.name = "AnEchoingLineWithRandomFirmware",
         .clockFactor = 2,
         .fileBytes = 3000,
         .planted = "*ERRO**JUMPE*FIL*",
         .faults = Echoing,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        // Firmware that carries the VELKOR's own words: heard back, they are
        // the wizard's, and the whole file goes.
        {.name = "AnEchoingLineWithTheVelkorsWordsInTheImage",
         .clockFactor = 2,
         .fileBytes = 5000,
         .planted = kVelkorWords,
         .faults = Echoing,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT,
         .note = "The line gives back what the wizard sends",
         .exitStatus = 0},
        {.name = "ALineThatEchoesPartOfTheTime",
         .clockFactor = 2,
         .fileBytes = 5000,
         .planted = kVelkorWords,
         .faults = EchoingPartOfTheTime,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT,
         .note = "The line gives back what the wizard sends",
         .exitStatus = 0},
        {.name = "ALineThatChangesBytes",
         .clockFactor = 2,
         .fileBytes = 3000,
         .faults = EchoingWithChanges,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT,
         .note = "The line changed a byte the wizard sent",
         .exitStatus = 0},
        {.name = "StutteredError",
         .clockFactor = 2,
         .fileBytes = 5000,
         .faults = StutteredErrorAfterPiece2,
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "StutteredAnswersToTheEnd",
         .kind = FileKind::kHex,
         .fileBytes = 2048,
         .faults = [](Device::Options& o) { o.stutter = true; },
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        {.name = "AFloodBeforeThePrompt",
         .kind = FileKind::kHex,
         .fileBytes = 1024,
         .faults = FloodBeforeThePrompt,
         .status = kFlashed,
         .buttons = PSWIZB_NEXT},
        {.name = "TheFileChangesDuringTheUpload",
         .act = Act::kChangeAfterPiece1,
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .messages = {kFileChanged},
         .sentBytes = 2048,
         .resultOfRun = kCancel},
        {.name = "TheFileShrinksDuringTheUpload",
         .act = Act::kShrinkAfterPiece1,
         .status = kDeviceError,
         .buttons = PSWIZB_BACK,
         .messages = {kFileProblem},
         .sentBytes = 1024,
         .resultOfRun = kCancel},
    };
}

// The lines every row runs under: today's whole writes, a UART, a USB
// adapter, and three cut seeds, which together cut every inner position of
// every answer.
std::vector<Line> Lines() {
    return {
        {.name = "Whole", .model = "whole", .paced = false},
        {.name = "Uart", .model = "uart"},
        {.name = "Usb", .model = "usb"},
        {.name = "Cut0", .model = "cut:0"},
        {.name = "Cut1", .model = "cut:1"},
        {.name = "Cut2", .model = "cut:2"},
    };
}

static const Row& RowNamed(const std::string& name) {
    static const std::vector<Row> rows = Rows();
    for (const Row& row : rows) {
        if (name == row.name) return row;
    }
    throw std::invalid_argument("no row " + name);
}

// Each answer cut at each place inside its word, in each wait that looks
// for it: the cut is the only one (whole writes otherwise).
std::vector<Case> CutAnswers() {
    struct Wait {
        const char* word;
        const char* wait;
        const char* row;
    };
    const Wait waits[] = {
        {"N)", "SwitchOnWait", "SuccessWithThePrompt"},
        {"FILE", "SwitchOnWait", "SuccessWithoutThePrompt"},
        {"FILE", "EraseWait", "SuccessWithThePrompt"},
        {"ERROR", "UploadWait", "ErrorDuringTheUpload"},
        {"JUMPER", "UploadWait", "JumperDuringTheUpload"},
        {"ERROR", "FinalWait", "ErrorAfterTheLastPiece"},
        {"JUMPER", "FinalWait", "SuccessWithThePrompt"},
    };
    // Names outlive the cases: gtest keeps the pointers.
    static std::vector<std::string> names;
    names.reserve(64);
    std::vector<Case> cases;
    for (const Wait& w : waits) {
        const int length = static_cast<int>(std::strlen(w.word));
        for (int at = 1; at < length; ++at) {
            std::string word = std::string(w.word) == "N)" ? "N" : w.word;
            names.push_back(word + "CutAfter" + std::to_string(at) + "In" + w.wait);
            cases.emplace_back(Line{.name = names.back().c_str(),
                                    .model = "whole",
                                    .paced = false,
                                    .cutAnswer = w.word,
                                    .cutAt = at,
                                    .wallClockRows = false},
                               RowNamed(w.row));
        }
    }
    return cases;
}

namespace {

// A row where the device is never switched on puts no byte on the line:
// one line model shows all it can.
bool PutsBytesOnTheLine(const Row& row) {
    switch (row.act) {
        case Act::kLeaveOff:
        case Act::kCancelAtSwitchOn:
        case Act::kBackAtSwitchOn:
            return false;
        default:
            return true;
    }
}

}  // namespace

std::vector<Case> LineCases() {
    std::vector<Case> cases;
    const std::vector<Line> lines = Lines();
    for (const Row& row : Rows()) {
        for (const Line& line : lines) {
            if (&line != &lines.front() && !PutsBytesOnTheLine(row)) continue;
            if (&line == &lines.front() && !row.overWholeWrites) continue;
            cases.emplace_back(line, row);
        }
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << std::get<1>(c).name << " over " << std::get<0>(c).name;
}

}  // namespace conversation
