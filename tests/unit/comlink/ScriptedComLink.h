// A ComLink whose every operation is recorded and scripted, for the channel
// and the guards: it stands where the Win32 port would, so their tests show
// exactly which port operations they make, in which order, and how they
// treat the answers. Its Idle moves the installed ManualClock on, so the
// channel's time limits run without waiting.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "platform/thread/Clock.h"

class ScriptedComLink : public ComLink {
public:
    explicit ScriptedComLink(platform::ManualClock* clock = nullptr) : m_clock(clock) {}

    // --- script ---
    void SetPending(int code) { m_pendingError = code; }
    void SetIdleStep(int ms) { m_idleStepMs = ms; }
    void SetIdleResult(int r) { m_idleResult = r; }
    // bytes become readable after the n-th Idle call (0: at once)
    void ArriveAfterIdles(int n, const std::string& bytes) { m_arrivals.push_back({n, bytes}); }
    void SetLineParamsResult(int r) { m_setLineResult = r; }
    void SetHandshakeResult(int r) { m_handshakeResult = r; }
    void SetParams(int baud, char parity, int dataBits, int stopBits) {
        m_baud = baud;
        m_parity = parity;
        m_dataBits = dataBits;
        m_stopBits = stopBits;
    }
    void SetHandshakeCodes(int rx, int tx) {
        m_rxCode = rx;
        m_txCode = tx;
    }
    void SetLineStatusWord(uint32_t word) { m_statusWord = word; }
    void SetWriteAccepts(uint32_t n) { m_writeAccepts = n; }

    // --- record ---
    std::vector<std::string> calls;
    int idleCalls = 0;
    int readAttempts = 0;

    int Idle() override;
    void RefreshModemStatus() override { calls.push_back("RefreshModemStatus"); }
    void Open(int) override { calls.push_back("Open"); }
    int OpenDevice() override { return 0; }
    int Close() override { return 0; }
    QueueStatus* GetQueueStatus(QueueStatus* status, int selector) override;
    int SetQueueSizes(int, int, int) override { return 0; }
    int SetHandshake(int receiveCode, int transmitCode) override;
    int GetHandshake(int* receiveCode, int* transmitCode) override;
    int Break(int) override { return 0; }
    int ControlLine(int, int) override { return 0; }
    int SetLineParams(int baud, char parity, int dataBits, int stopBits) override;
    void GetLineParams(int* baud, char* parity, int* dataBits, int* stopBits) override;
    int GetLineStatus(LineStatus* status) override;
    int WriteChar(uint8_t c) override;
    uint32_t WriteString(const char*) override { return 0; }
    uint32_t WriteBuffer(const void* buffer, uint32_t count) override;
    int SendImmediate(uint8_t) override { return 0; }
    int ReadChar() override;
    uint32_t ReadBuffer(void* buffer, uint32_t count) override;
    int Flush(int, int) override { return 0; }
    int DumpSettings(const DumpLineFn&) override { return 0; }

private:
    void Deliver();

    platform::ManualClock* m_clock;
    int m_idleStepMs = 10;
    int m_idleResult = 0;
    std::vector<std::pair<int, std::string>> m_arrivals;
    std::string m_rx;
    int m_setLineResult = 0;
    int m_handshakeResult = 0;
    int m_baud = 19200;
    char m_parity = 'N';
    int m_dataBits = 8;
    int m_stopBits = 1;
    int m_rxCode = 0;
    int m_txCode = 0;
    uint32_t m_statusWord = 0;
    uint32_t m_writeAccepts = 0xFFFFFFFFu;
};
