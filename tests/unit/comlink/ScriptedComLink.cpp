/*
 * Answers port operations from values set by a test and appends each call implemented here to one
 * shared list, so that a test can compare the exact sequence. Bytes due to arrive wait under a
 * number of Idle calls; reads and the queue query move those now due into the receive buffer
 * before they answer. Idle advances both that count and the manual clock, so a waiting loop
 * progresses just by calling it. Refused settings are recorded too, but they leave a pending error
 * and the old values.
 */
#include "tests/unit/comlink/ScriptedComLink.h"

#include <algorithm>
#include <cstring>

// Entries are compared with the current idleCalls, so a test that resets the counter restarts the
// schedule. Due bytes are joined in the order they were scripted. erase already yields the next
// entry, so the iterator advances only in the other branch.
void ScriptedComLink::Deliver() {
    for (auto it = m_arrivals.begin(); it != m_arrivals.end();) {
        if (it->first <= idleCalls) {
            m_rx += it->second;
            it = m_arrivals.erase(it);
        } else {
            ++it;
        }
    }
}

int ScriptedComLink::Idle() {
    calls.push_back("Idle");
    ++idleCalls;
    if (m_clock) m_clock->Advance(m_idleStepMs);
    return m_idleResult;
}

QueueStatus* ScriptedComLink::GetQueueStatus(QueueStatus* status, int selector) {
    calls.push_back("GetQueueStatus(" + std::to_string(selector) + ")");
    Deliver();
    *status = QueueStatus{1, static_cast<int32_t>(m_rx.size()), 4096, 1, 0, 16384, 0};
    return status;
}

int ScriptedComLink::SetHandshake(int receiveCode, int transmitCode) {
    calls.push_back("SetHandshake(" + std::to_string(receiveCode) + "," +
                    std::to_string(transmitCode) + ")");
    if (m_handshakeResult < 0) {
        m_pendingError = m_handshakeResult;
        return m_handshakeResult;
    }
    m_rxCode = receiveCode;
    m_txCode = transmitCode;
    return 0;
}

int ScriptedComLink::GetHandshake(int* receiveCode, int* transmitCode) {
    calls.push_back("GetHandshake");
    *receiveCode = m_rxCode;
    *transmitCode = m_txCode;
    return 0;
}

int ScriptedComLink::SetLineParams(int baud, char parity, int dataBits, int stopBits) {
    calls.push_back("SetLineParams(" + std::to_string(baud) + "," + std::string(1, parity) + "," +
                    std::to_string(dataBits) + "," + std::to_string(stopBits) + ")");
    // Only a negative scripted result refuses. SetParams then stores the values without adding a
    // second record.
    if (m_setLineResult < 0) {
        m_pendingError = m_setLineResult;
        return m_setLineResult;
    }
    SetParams(baud, parity, dataBits, stopBits);
    return 0;
}

void ScriptedComLink::GetLineParams(int* baud, char* parity, int* dataBits, int* stopBits) {
    calls.push_back("GetLineParams");
    *baud = m_baud;
    *parity = m_parity;
    *dataBits = m_dataBits;
    *stopBits = m_stopBits;
}

int ScriptedComLink::GetLineStatus(LineStatus* status) {
    calls.push_back("GetLineStatus");
    // Splits the word with its lowest byte first: 0x00000201 gives the bytes 1, 2, 0, 0.
    for (int i = 0; i < 4; ++i) status->bytes[i] = static_cast<uint8_t>(m_statusWord >> (8 * i));
    return 0;
}

int ScriptedComLink::WriteChar(uint8_t c) {
    calls.push_back("WriteChar(" + std::to_string(c) + ")");
    return m_writeAccepts >= 1 ? 0 : CL_WRITE_INCOMPLETE;
}

uint32_t ScriptedComLink::WriteBuffer(const void*, uint32_t count) {
    calls.push_back("WriteBuffer(" + std::to_string(count) + ")");
    // The limit applies to each call and is not used up: with 384 accepted, every write of 1024
    // answers 384.
    return std::min(count, m_writeAccepts);
}

int ScriptedComLink::ReadChar() {
    calls.push_back("ReadChar");
    ++readAttempts;
    Deliver();
    if (m_rx.empty()) return CL_NO_DATA;
    // Going through uint8_t keeps the byte 0x80 at 128; where char is signed it would otherwise
    // turn negative and look like an error code.
    const int c = static_cast<uint8_t>(m_rx[0]);
    m_rx.erase(0, 1);
    return c;
}

uint32_t ScriptedComLink::ReadBuffer(void* buffer, uint32_t count) {
    calls.push_back("ReadBuffer(" + std::to_string(count) + ")");
    ++readAttempts;
    Deliver();
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(m_rx.size()));
    std::memcpy(buffer, m_rx.data(), n);
    m_rx.erase(0, n);
    return n;
}
