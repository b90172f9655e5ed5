// How the bytes the device writes reach the host's read() calls.
//
// Principles of operation:
//  - A pseudo-terminal hands one write() to the reader in one read() almost
//    always; serial hardware never promises that. The model decides where the
//    device's output is cut and when each run is handed over, the way the
//    hardware between the device and the host would do it:
//      whole    every write of the device in one run (a pty's own habit);
//      uart     a 16550-style receiver: a 16-byte FIFO that interrupts at its
//               trigger level of 8 bytes, and after about four character
//               times of silence for what is left. So runs of 8 bytes, each
//               as soon as its last byte has crossed the wire, and the tail
//               of a message 4 character times after its last byte;
//      usb      an FTDI-style adapter: a packet of at most 62 data bytes when
//               it is full or when the latency timer (16 ms) runs out. The
//               timer runs on its own, so where it falls in a message (1 to
//               16 ms after its first byte) is chance: seeded, the same on
//               every run;
//      cut:N    cuts at places drawn from seed N, 0 to 16 ms apart. Beside a
//               quarter of the boundaries at random, seed N cuts every one
//               whose offset in its message is N modulo 3, so any three
//               consecutive seeds together cut every inner position of every
//               message.
//  - Times are line times: character times at the line's rate (10 bits a
//    character: 1920 characters a second at 19200 bit/s), the FIFO's
//    time-out, the latency timer. uart and usb always keep them; whole and
//    cut add the characters' wire time only when the line is paced.
//  - Cut() is pure apart from the seeded generator: the same bytes give the
//    same runs in the same order of calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velkor::sim {

class LineModel {
public:
    enum class Kind { kWhole, kUart, kUsb, kCut };

    struct Hardware {
        Kind kind = Kind::kWhole;
        uint32_t seed = 0;  // cut:N; the usb timer's phase
    };

    // One read()'s worth: `length` bytes, handed over `at` after the message
    // began to cross the wire (line time).
    struct Run {
        size_t length;
        std::chrono::microseconds at;
    };

    // A cut forced at `offset` bytes into the message; what follows comes
    // `gap` later than it would (line time).
    struct ForcedCut {
        size_t offset;
        std::chrono::microseconds gap;
    };

    // "whole", "uart", "usb" or "cut:N" (N from 0 to 2^32 - 1).
    static bool Parse(const std::string& text, Hardware* hardware, std::string* error);
    static std::string Name(const Hardware& hardware);
    // The models, for --help.
    static const char* Description();

    LineModel(Hardware hardware, int baud, bool paced);

    // The runs, in order, that cover all of `bytes` put on an idle line at
    // once; `forced` (sorted by offset) adds cuts of its own.
    std::vector<Run> Cut(const std::string& bytes, const std::vector<ForcedCut>& forced = {});

    // How long a message of `bytes` keeps the line busy (line time): the next
    // one cannot begin to cross before.
    std::chrono::microseconds Busy(size_t bytes) const;

    std::chrono::microseconds CharTime() const;
    const Hardware& GetHardware() const { return m_hardware; }
    // Whole writes stay whole: nothing is cut and no write waits for the
    // host to have read the last one.
    bool CutsWrites() const { return m_hardware.kind != Kind::kWhole; }

private:
    std::vector<Run> UartRuns(size_t n) const;
    std::vector<Run> UsbRuns(size_t n);
    std::vector<Run> RandomRuns(size_t n);

    Hardware m_hardware;
    int m_baud;
    bool m_paced;
    std::mt19937 m_random;
};

}  // namespace velkor::sim
