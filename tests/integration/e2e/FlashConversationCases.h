// The rows of the flash conversation test: each way a firmware update can
// go (what the device does, what the user does, how it must end), and each
// line the rows run over.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "SimWizardFixture.h"
#include "platform/ui/Win.h"
#include "sim/Device.h"

namespace conversation {

using velkor::sim::Device;

inline constexpr char kTurnOn[] = "Please turn on your VELKOR now";
inline constexpr char kFlashed[] = "VELKOR bios successfully flashed";
inline constexpr char kDeviceError[] = "Error with flash bios in VELKOR";
inline constexpr char kNoContact[] = "Error, cannot communicate with the VELKOR";
inline constexpr char kCancelled[] = "User canceled flash update, press OK to exit the Wizard";
inline constexpr char kFileProblem[] =
    "The wizard is having a problem opening your flash bios file";
inline constexpr char kFileChanged[] =
    "The firmware file changed after it was checked, so the wizard stopped the upload before its "
    "end: the VELKOR did not get the whole file. Check the file, then flash it again.";
// Compared by address: one object for every file that uses it.
inline constexpr char kLastProgress[] = "<last progress text>";

// What the user does once the flash page is up.
enum class Act {
    kSwitchOn,           // switches the device on and waits
    kLeaveOff,           // never switches it on
    kCancelAtSwitchOn,   // Cancel while the page asks for the switch-on
    kBackAtSwitchOn,     // Back at the same moment
    kCancelAfterPiece2,  // Cancel once two pieces have gone
    kShrinkAfterPiece1,  // the file is cut short once the first piece has gone
    kChangeAfterPiece1,  // the file's last byte changes once the first piece has gone
};

enum class FileKind { kRaw, kHex };

inline constexpr int kFinish = ui::ID_WIZFINISH;
inline constexpr int kCancel = ui::IDCANCEL;
inline constexpr int kFlash = WizardFixture::kFlash;
inline constexpr int kInstructions = WizardFixture::kInstructions;

struct Row {
    const char* name;
    // Under each line model, a few rows run on the wall clock (sped up
    // clockFactor times), so that the device's real timing meets the
    // wizard's pause and waits; every other case runs on the lockstep clock
    // (SimWizardFixture::UseLockstepClock), where no scheduling delay can
    // make a wait run out and no wait of the wizard's costs real time.
    bool wallClock = false;
    // How much faster than the wall the wall-clock runs go. A row whose
    // answer comes after a piece runs slower: the device must answer within
    // the wizard's pause and one-second wait, which a loaded machine's
    // scheduling delays do not shrink with (nor the host's reads of an
    // answer cut into many runs).
    double clockFactor = 10;
    FileKind kind = FileKind::kRaw;
    int fileBytes = 3000;  // raw: the image size; hex: the bytes of data encoded
    // Raw: written over the image at every 700th byte, as firmware that
    // holds what the device says ("*", near misses of its answers) would.
    std::string planted = {};
    int baud = 19200;
    std::function<void(Device::Options&)> faults = [](Device::Options&) {};
    Act act = Act::kSwitchOn;
    // The end state.
    const char* status = nullptr;  // kLastProgress: the progress text of the last piece sent
    ui::LPARAM buttons = -1;       // -1: the wizard closes, there is no end state to see
    std::vector<std::string> messages = {};
    int sentBytes = -1;  // bytes the wizard must have sent; -1: the whole file
    int yCount = 1;
    int resultOfRun = kFinish;     // how the sheet ended
    int endPage = kFlash;          // where the wizard stands at the end state
    std::vector<int> pieces = {};  // the piece sizes the device must have counted, when given
    // Image bytes the device must hold at the end; -1: sentBytes (a device
    // that started again holds what came after that).
    int imageBytes = -1;
    // Hex: the bytes sent are those up to the piece that holds the end record.
    bool sentUpToEndRecord = false;
    // Raw or hex: these bytes follow the image in the file.
    std::string trailer = {};
    // In the log, among the wizard's own lines, when given.
    const char* note = nullptr;
    int exitStatus = -1;  // the status the outcome gives, when given
    // Under every line model but the whole-write one, when false: a device
    // timer that must fire between two of the wizard's writes on a line
    // that is not paced races the lockstep clock on a loaded machine.
    bool overWholeWrites = true;
};

// How the device's output reaches the wizard's reads.
struct Line {
    const char* name;
    const char* model;  // a LineModel name
    bool paced = true;  // the characters take their time on the wire, both ways
    // Cut this answer's word after `cutAt` of its characters (on top of the model).
    const char* cutAnswer = nullptr;
    int cutAt = 0;
    // The rows marked for the wall clock run on it under this line.
    bool wallClockRows = true;
};

using Case = std::tuple<Line, Row>;

// Test listings show the names, not the bytes.
void PrintTo(const Case& c, std::ostream* os);

// Every row.
std::vector<Row> Rows();
// The lines every row runs under.
std::vector<Line> Lines();
// Every row under every line, but a row that puts nothing on the line only
// under the first.
std::vector<Case> LineCases();
// Each answer cut at each place inside its word, in each wait that looks for it.
std::vector<Case> CutAnswers();

}  // namespace conversation
