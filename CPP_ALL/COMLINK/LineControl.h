// LineControl: a guard for a port's handshake (the two flow-control codes of
// SetHandshake) that also keeps the latest line-status snapshot.
//
// Making it takes a snapshot and saves the port's handshake codes;
// destroying it sets the saved codes again. The accessors read the snapshot
// of the last RefreshStatus, not the line: each answers the field's 2-bit
// value as stored.
#pragma once

#include <cstdint>

#include "CPP_ALL/COMLINK/ComLink.h"

class SerialChannel;

class LineControl {
public:
    // channel must not be null.
    explicit LineControl(SerialChannel* channel);
    ~LineControl();
    LineControl(const LineControl&) = delete;
    LineControl& operator=(const LineControl&) = delete;

    // Stores both as the current codes (even when refused) and returns the
    // port's SetHandshake result.
    int SetHandshake(int32_t receiveCode, int32_t transmitCode);
    // A new snapshot through the port's GetLineStatus; its result.
    int RefreshStatus();

    int ParityError() const;      // byte 3, bits 0-1
    int FramingError() const;     // byte 3, bits 2-3
    int ReceiveOverflow() const;  // byte 3, bits 4-5
    int Overrun() const;          // byte 3, bits 6-7
    int BreakDetected() const;    // byte 2, bits 6-7

    int32_t SavedReceiveCode() const { return m_savedReceive; }
    int32_t SavedTransmitCode() const { return m_savedTransmit; }
    int32_t ReceiveCode() const { return m_receive; }
    int32_t TransmitCode() const { return m_transmit; }
    const LineStatus& Snapshot() const { return m_status; }

private:
    int32_t m_savedReceive;
    int32_t m_savedTransmit;
    int32_t m_receive;
    int32_t m_transmit;
    LineStatus m_status;
    ComLink* m_port;
};
