#include "CPP_ALL/COMLINK/DcbEditor.h"

#include "CPP_ALL/COMLINK/ComLink.h"

using namespace platform::comm;

namespace {

// Parity letters in the order of the record's Parity values (upper case only).
constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
constexpr int kParityCount = 5;

}  // namespace

void DcbEditor::SetOpenDefaults(DCB& c, uint32_t receiveQueueSize) {
    c.BaudRate = 19200;
    c.ByteSize = 8;
    c.Parity = NOPARITY;
    c.StopBits = ONESTOPBIT;
    c.fBinary = 1;
    c.fOutxCtsFlow = 0;
    c.fOutxDsrFlow = 0;
    c.fDtrControl = DTR_CONTROL_ENABLE;
    // Written disabled and switched on by the constructor right after; the
    // device learns "enabled" with the next record sent.
    c.fRtsControl = RTS_CONTROL_DISABLE;
    c.fNull = 0;
    c.XonChar = 0x11;
    c.XoffChar = 0x13;
    c.EofChar = 0;
    c.EvtChar = 0;
    c.XonLim = static_cast<uint16_t>(receiveQueueSize / 4);
    c.XoffLim = 128;
}

DcbEditor::Refusal DcbEditor::SetHandshake(DCB& c, int receiveCode, int transmitCode) {
    c.fInX = 0;
    c.fOutX = 0;
    if (c.fRtsControl == RTS_CONTROL_HANDSHAKE) c.fRtsControl = RTS_CONTROL_ENABLE;
    if (c.fDtrControl == DTR_CONTROL_HANDSHAKE) c.fDtrControl = DTR_CONTROL_ENABLE;
    c.fOutxCtsFlow = 0;
    c.fOutxDsrFlow = 0;

    // How we hold the other side back.
    switch (receiveCode) {
        case LC_NONE:
            break;
        case LC_XONXOFF:
            c.fInX = 1;
            break;
        case LC_DTR:
            c.fDtrControl = DTR_CONTROL_HANDSHAKE;
            break;
        case LC_RTS:
            c.fRtsControl = RTS_CONTROL_HANDSHAKE;
            break;
        case LC_DSR:
            return {CL_UNSUPPORTED, CL_UNSUPPORTED};
        default:
            return {CL_BAD_RX_HANDSHAKE, CL_FAILED};
    }
    // What holds our transmitter.
    switch (transmitCode) {
        case LC_NONE:
            break;
        case LC_XONXOFF:
            c.fOutX = 1;
            break;
        case LC_CTS:
            c.fOutxCtsFlow = 1;
            break;
        case LC_DSR:
            c.fOutxDsrFlow = 1;
            break;
        case LC_DCD:
            return {CL_UNSUPPORTED, CL_UNSUPPORTED};
        default:
            return {CL_BAD_TX_HANDSHAKE, CL_BAD_TX_HANDSHAKE};
    }
    return {};
}

int DcbEditor::ParityValue(char letter) {
    for (int i = 0; i < kParityCount; ++i) {
        if (kParityLetters[i] == letter) return i;
    }
    return -1;
}

int DcbEditor::SetLineParams(DCB& c, int baud, int parityValue, int dataBits, int stopBits) {
    c.Parity = static_cast<uint8_t>(parityValue);
    // The device judges the rate when the record is sent.
    c.BaudRate = static_cast<uint32_t>(baud);
    if (dataBits < 4 || dataBits > 8) return CL_BAD_DATA_BITS;
    c.ByteSize = static_cast<uint8_t>(dataBits);
    if (stopBits < 1 || stopBits > 2) return CL_BAD_STOP_BITS;
    // A 5-bit character has 1.5 stop bits on this hardware, whatever was asked.
    if (dataBits == 5)
        c.StopBits = ONE5STOPBITS;
    else
        c.StopBits = stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    return 0;
}

void DcbEditor::GetLineParams(const DCB& c, int* baud, char* parity, int* dataBits, int* stopBits) {
    if (baud) *baud = static_cast<int>(c.BaudRate);
    if (dataBits) *dataBits = c.ByteSize;
    if (stopBits) *stopBits = c.StopBits == TWOSTOPBITS ? 2 : 1;
    if (parity) *parity = c.Parity < kParityCount ? kParityLetters[c.Parity] : '\0';
}
