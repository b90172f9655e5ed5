#include "CPP_ALL/COMLINK/LineControl.h"

#include "CPP_ALL/COMLINK/SerialChannel.h"

namespace {

// Field numbers of the five conditions in the LineStatus (field n is at
// bits 2n and 2n+1 of the little-endian word).
constexpr int kBreakReceivedField = 11;  // byte 2, bits 6-7
constexpr int kParityErrorField = 12;    // byte 3, bits 0-1
constexpr int kFramingErrorField = 13;   // byte 3, bits 2-3
constexpr int kRxOverflowField = 14;     // byte 3, bits 4-5
constexpr int kOverrunField = 15;        // byte 3, bits 6-7

}  // namespace

LineControl::LineControl(SerialChannel* channel)
    : m_savedReceive(0),
      m_savedTransmit(0),
      m_receive(0),
      m_transmit(0),
      m_status{},
      m_port(channel ? channel->Port() : nullptr) {
    if (!m_port) return;
    RefreshStatus();
    m_port->GetHandshake(&m_savedReceive, &m_savedTransmit);
    m_receive = m_savedReceive;
    m_transmit = m_savedTransmit;
}

LineControl::~LineControl() {
    if (m_port) SetHandshake(m_savedReceive, m_savedTransmit);
}

int LineControl::SetHandshake(int32_t receiveCode, int32_t transmitCode) {
    m_receive = receiveCode;
    m_transmit = transmitCode;
    if (!m_port) return CL_FAILED;
    return m_port->SetHandshake(receiveCode, transmitCode);
}

int LineControl::RefreshStatus() {
    if (!m_port) return CL_FAILED;
    return m_port->GetLineStatus(&m_status);
}

int LineControl::ParityError() const { return m_status.Field(kParityErrorField); }
int LineControl::FramingError() const { return m_status.Field(kFramingErrorField); }
int LineControl::ReceiveOverflow() const { return m_status.Field(kRxOverflowField); }
int LineControl::Overrun() const { return m_status.Field(kOverrunField); }
int LineControl::BreakDetected() const { return m_status.Field(kBreakReceivedField); }
