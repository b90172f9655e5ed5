// LineSettings: a guard for a port's line parameters (baud, parity, data
// bits, stop bits).
//
// Principles of operation: the guard keeps a saved set (the port's
// parameters when it was made) and a current set (what it applies). Making it
// over a channel saves the port's parameters and at once applies its own
// starting set, 1200 baud, 'N', 8, 1; destroying it applies the saved set
// again. Because the port takes all four parameters in one call, the current
// set lets an owner change one at a time. The order in which guards over one
// port are destroyed decides what the port ends with: the last one destroyed
// wins.
//
// A refusal by the port comes out as CL_FAILED (SetParity: 0xFF); the port's
// own code stays pending in the port for the channel's CheckStatus.
#pragma once

#include <cstdint>

class ComLink;
class SerialChannel;

class LineSettings {
public:
    // channel may be null: then there is no port, every setter fails and
    // destruction does nothing.
    explicit LineSettings(SerialChannel* channel);
    ~LineSettings();
    LineSettings(const LineSettings&) = delete;
    LineSettings& operator=(const LineSettings&) = delete;

    // Sends the current set: 0, or CL_FAILED without a port or when the port
    // refused it.
    int Apply();
    // Stores all four, then Apply. Refused values stay current.
    int Set(int32_t baud, char parity, int32_t dataBits, int32_t stopBits);
    // Store one value and Apply; a refusal puts the previous value back into
    // the current set (the port keeps what its refused call left) and returns
    // CL_FAILED.
    int SetBaud(int32_t baud);
    int SetDataBits(int32_t dataBits);
    // 0 on success; 0xFF (with the previous letter back) on a refusal.
    uint8_t SetParity(char parity);

    int32_t Baud() const { return m_baud; }
    char Parity() const { return m_parity; }
    int32_t DataBits() const { return m_dataBits; }
    int32_t StopBits() const { return m_stopBits; }

private:
    int32_t m_baud;
    char m_parity;
    int32_t m_dataBits;
    int32_t m_stopBits;
    int32_t m_savedBaud;
    char m_savedParity;
    int32_t m_savedDataBits;
    int32_t m_savedStopBits;
    ComLink* m_port;
};
