// What a host receives when its UART runs at another speed than the
// device's: the device's bits, sampled on the host's clock.
//
// The model is a 16550-style receiver on an 8N1 line: it waits for the line
// to go low (a start bit, or any zero bit it mistakes for one), samples the
// middle of each of the eight data bits and the stop bit on its own bit
// time, and hands over the byte; a stop bit sampled low is a framing error,
// which Linux hands over as a 0 byte (termios without IGNPAR or PARMRK).
// The device sends its characters back to back, and the line idles high
// before and after them. The result depends on the two speeds and the bytes
// only, so tests can rely on it.
#pragma once

#include <string>

namespace velkor::sim {

class WrongSpeedLine {
public:
    // The bytes as the host receives them; the bytes themselves when the
    // speeds agree (or one is unknown).
    static std::string Garble(const std::string& bytes, int deviceBaud, int hostBaud);
};

}  // namespace velkor::sim
