// What a simulated VELKOR is told to be (its options) and what it tells
// (its events and phases): the types that its conversation, its line and
// its callers share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/LineModel.h"

namespace velkor::sim {

enum class EventKind {
    kStarted,   // text: the slave path
    kPowerOn,   // text: "power-on" or "power cycle"
    kSent,      // text: what was written, in one write() (the banner, "*", ...)
    kReceived,  // text: a summary ("1024 bytes, total 3072")
    kIgnored,   // bytes while off, booting or erasing; answers a silent device keeps
    kRefused,   // the line is not at the device's speed: bytes dropped, answers not sent
    kPiece,     // text: "piece 3: 1024 bytes"
    kImageEnd,  // text: how the end was seen
    kHangUp,    // the master was closed
    kError,     // a failed system call
};

struct Event {
    std::chrono::steady_clock::time_point at;  // for kSent: just before the write()
    EventKind kind;
    std::string label;  // for kSent: "banner", "FILE", "*", "ERROR", "JUMPER", "noise", ...
    std::string text;
};

enum class Phase { kOff, kBooting, kPrompt, kErasing, kReceiving, kDone, kGone };

struct DeviceOptions {
    int com = 1;               // published as COM n: <portDir>/comN
    std::string portDir;       // empty: $VELKOR_FLASH_PORTS, $XDG_CONFIG_HOME/..., ~/.config/...
    bool replaceLink = false;  // replace a comN link that points at a live device
    int baud = 19200;          // the speed the device runs at: 19200 or 38400
    std::string imagePath;     // the received image is written here too (empty: memory only)
    int64_t imageSize = 0;     // > 0: the image ends after this many bytes

    // Timing, in milliseconds.
    int powerOnAfterMs = -1;  // < 0: only PowerOn() switches the device on
    // >= 0: switch on this long after the other end has set the line to
    // the device's speed (the wizard's port page). For demos where no one
    // can press Enter.
    int powerOnWhenConfiguredMs = -1;
    int bootMs = 500;       // power-on to banner
    int eraseMs = 2000;     // "Y" to "FILE"
    int pieceIdleMs = 300;  // a piece shorter than 1024 bytes is complete after this idle time
    int programMs = 3000;   // last piece to "JUMPER"
    int splitGapMs = 20;    // between the parts of a split or cut answer

    // Fault modes.
    bool noPrompt = false;      // banner without the prompt, then "FILE" at once
    bool silent = false;        // nothing the device says reaches the line
    int errorAfterPiece = 0;    // k > 0: "ERROR" instead of the star for piece k
    int errorDelayMs = 0;       // that "ERROR" this long after the piece is in
    int jumperAfterPiece = 0;   // k > 0: "JUMPER" instead of the star for piece k
    bool splitAnswers = false;  // each answer in two writes, splitGapMs apart, cut in its word
    bool noise = false;         // NUL, binary and escape sequences around every answer
    bool echo = false;          // every byte received is sent back
    // With echo, of the image only its bytes from echoFrom up to (not
    // including) echoUntil come back (0: to the end), as a line that echoes
    // part of the time; every echoChangeEvery-th byte of the image's echo
    // (0: none) comes back changed, as a line that alters bytes.
    int64_t echoFrom = 0;
    int64_t echoUntil = 0;
    int64_t echoChangeEvery = 0;
    // k > 0: once piece k is in, the device starts again (a power glitch, a
    // reset): its banner and prompt once more; with restartStays it then
    // answers nothing, else the next "Y" it receives starts a new erase.
    int restartAfterPiece = 0;
    bool restartStays = false;
    // k > 0: from piece k on, a device that gets nothing for idleEndMs gives
    // up waiting and says it is done ("JUMPER").
    int idleEndAfterPiece = 0;
    int idleEndMs = 0;
    // > 0: this long after its final "JUMPER", "VERIFY ERROR".
    int errorAfterJumperMs = 0;
    int64_t floodBytes = 0;  // this many bytes of filler at power-on, before the banner
    int64_t floodRate = 0;   // > 0: the flood goes at this many bytes a second, the
                             // banner after it; 0: as fast as the line takes it
    // A star and the answer that follows it in one write, as a device that
    // prints both at once does: with errorAfterPiece / jumperAfterPiece the
    // star and then that answer; for the last piece the star and "JUMPER"
    // at once, without programMs.
    bool packStar = false;
    // Every answer's word with its first letter twice ("NN)", "FFILE",
    // "EERROR", "JJUMPER"), as a line that repeats a byte makes it.
    bool stutter = false;
    int hangUpAfterPiece = 0;  // k > 0: the master is closed once piece k is in
    bool paced = false;        // bytes cross at the real rate (10 bits a byte) both ways
    bool errorAtEnd = false;   // "ERROR" instead of "JUMPER" once the image is programmed
    // The line at another speed than the device's: what it says arrives as
    // the host's UART would receive it at that speed (WrongSpeedLine), where
    // otherwise nothing would arrive at all.
    bool garbleWrongSpeed = false;
    bool quietAtEnd = false;  // says nothing once the image is programmed (never confirms)
    // > 0: the fault modes above that end a flash (errorAfterPiece,
    // jumperAfterPiece, hangUpAfterPiece, errorAtEnd, quietAtEnd,
    // restartAfterPiece, idleEndAfterPiece, errorAfterJumperMs) hold for
    // the first n power-ons only; after them the device flashes as it
    // should, as a user's second try often does.
    int faultyPowerOns = 0;
    // The answer whose word ("N)", "FILE", "ERROR", "JUMPER") is cut after
    // cutAnswerAt of its characters, splitGapMs apart; empty: none.
    std::string cutAnswer;
    int cutAnswerAt = 0;

    // How the output reaches the host's reads.
    LineModel::Hardware line;
    // Every line time (characters on the wire, the FIFO's time-out, the
    // USB timer, random gaps) is multiplied by this: tests on a faster
    // clock keep the line's timing relative to the wizard's.
    double lineTimeScale = 1.0;

    std::function<void(const Event&)> onEvent;  // on the device thread; must not call back
};

}  // namespace velkor::sim
