// How a port's configuration record changes for each setting the library
// offers: the configuration written at open, the handshake codes, and the
// line parameters. The record is only edited here; the port sends it.
#pragma once

#include <cstdint>

#include "platform/comm/CommTypes.h"

class DcbEditor {
public:
    // A setting refused: the code kept as the port's pending error, and the
    // one the call answers (they differ for an unknown receive handshake).
    struct Refusal {
        int stored = 0;  // 0: accepted
        int returned = 0;
    };

    // 19200 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR
    // on and RTS written off (the port raises it right after), XON/XOFF
    // characters and limits for a receive queue of receiveQueueSize bytes.
    static void SetOpenDefaults(platform::comm::DCB& c, uint32_t receiveQueueSize);
    // LC_ codes for how we hold the other side back and what holds our
    // transmitter.
    static Refusal SetHandshake(platform::comm::DCB& c, int receiveCode, int transmitCode);
    // The record's Parity value of an upper-case letter (N O E M S); -1 for
    // any other.
    static int ParityValue(char letter);
    // 0, or the CL_ code of the first value refused; the fields before it
    // are changed already, as the device would judge them when sent.
    static int SetLineParams(platform::comm::DCB& c, int baud, int parityValue, int dataBits,
                             int stopBits);
    static void GetLineParams(const platform::comm::DCB& c, int* baud, char* parity, int* dataBits,
                              int* stopBits);
};
