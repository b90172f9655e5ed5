// The port page and the upload against the fake serial device: a port that
// refuses the page's own line settings (and a retry of the same number), and
// ports that stop taking bytes in the middle of the upload.
#include <fstream>
#include <memory>
#include <string>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "WizardFixture.h"
#include "platform/comm/CommDevice.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/comm/FakeCommPorts.h"

namespace {

using namespace platform::comm;

constexpr const char* kTurnOn = "Please turn on your VELKOR now";
constexpr const char* kDeviceError = "Error with flash bios in VELKOR";
constexpr const char* kNoContact = "Error, cannot communicate with the VELKOR";

// Passes every call to the fake device, but refuses the n-th record sent at
// 1200 baud: the speed a LineSettings guard applies when it is made. The
// channel makes one first, so the second is the port page's own.
class RefuseNth1200 final : public CommDevice {
public:
    struct Count {
        int seen = 0;
        int refuse = 2;
    };
    RefuseNth1200(std::unique_ptr<CommDevice> inner, std::shared_ptr<Count> count)
        : m_inner(std::move(inner)), m_count(std::move(count)) {}

    bool SetCommState(const DCB* dcb) override {
        if (dcb && dcb->BaudRate == 1200 && ++m_count->seen == m_count->refuse) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return m_inner->SetCommState(dcb);
    }
    bool SetupComm(uint32_t a, uint32_t b) override { return m_inner->SetupComm(a, b); }
    bool GetCommState(DCB* dcb) override { return m_inner->GetCommState(dcb); }
    bool GetCommTimeouts(COMMTIMEOUTS* t) override { return m_inner->GetCommTimeouts(t); }
    bool SetCommTimeouts(const COMMTIMEOUTS* t) override { return m_inner->SetCommTimeouts(t); }
    bool GetCommMask(uint32_t* m) override { return m_inner->GetCommMask(m); }
    bool SetCommMask(uint32_t m) override { return m_inner->SetCommMask(m); }
    bool WaitCommEvent(uint32_t* e, OVERLAPPED* o) override { return m_inner->WaitCommEvent(e, o); }
    bool ClearCommError(uint32_t* e, COMSTAT* s) override { return m_inner->ClearCommError(e, s); }
    bool GetCommModemStatus(uint32_t* s) override { return m_inner->GetCommModemStatus(s); }
    bool EscapeCommFunction(uint32_t f) override { return m_inner->EscapeCommFunction(f); }
    bool SetCommBreak() override { return m_inner->SetCommBreak(); }
    bool ClearCommBreak() override { return m_inner->ClearCommBreak(); }
    bool PurgeComm(uint32_t f) override { return m_inner->PurgeComm(f); }
    bool TransmitCommChar(int8_t c) override { return m_inner->TransmitCommChar(c); }
    bool ReadFile(void* b, uint32_t n, uint32_t* r, OVERLAPPED* o) override {
        return m_inner->ReadFile(b, n, r, o);
    }
    bool WriteFile(const void* b, uint32_t n, uint32_t* w, OVERLAPPED* o) override {
        return m_inner->WriteFile(b, n, w, o);
    }
    bool GetOverlappedResult(OVERLAPPED* o, uint32_t* t, bool w) override {
        return m_inner->GetOverlappedResult(o, t, w);
    }
    bool CloseHandle() override { return m_inner->CloseHandle(); }
    bool IsDisconnected() const override { return m_inner->IsDisconnected(); }

private:
    std::unique_ptr<CommDevice> m_inner;
    std::shared_ptr<Count> m_count;
};

class PortFaults : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        // COM1 is the fake's; the explanations and the port list must not
        // wander off to a real serial port of this machine.
        // Any entry com1 that leads to no device does it; a plain file is
        // one on every platform (Windows ignores the folder altogether).
        ASSERT_TRUE(std::ofstream(PortDir() + "/com1") << "no device\n");
        m_line = m_ports.Add(1);
    }

    fakecomm::FakeCommPorts m_ports;
    std::shared_ptr<fakecomm::FakeCommLine> m_line;
};

TEST_F(PortFaults, ARefusedSpeedGivesTheDfMessageAndARetryOfTheSamePortWorks) {
    auto count = std::make_shared<RefuseNth1200::Count>();
    auto fakes = std::make_shared<DeviceFactory>();
    *fakes =
        SetDeviceFactory([fakes, count](const std::string& name) -> std::unique_ptr<CommDevice> {
            std::unique_ptr<CommDevice> device = (*fakes)(name);
            if (!device) return nullptr;
            return std::make_unique<RefuseNth1200>(std::move(device), count);
        });

    std::string why;
    int openAfterFailure = -1;
    ToPortPage();
    m_user
        .Then(
            "the port page", [this] { return OnPage(kPort); }, [this] { Press(ui::ID_WIZNEXT); })
        .Then(
            "the (df) message",
            [this] { return m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox(); },
            [&, this] {
                EXPECT_EQ(ActivePage(), kPort);
                why = PortDeviceText();
                openAfterFailure = m_line->OpenCount();
                Press(ui::ID_WIZNEXT);
            })
        .Then(
            "the file page", [this] { return OnPage(kFile); }, [this] { Press(ui::IDCANCEL); });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    SetDeviceFactory(std::move(*fakes));

    // Without the release the port would still be held, and the retry would
    // end in "(cp)".
    EXPECT_EQ(m_backend.messageBoxes,
              std::vector<std::string>{"Communication Error (df) Cannot set Baud rate"});
    EXPECT_EQ(openAfterFailure, 0) << "the failed Next left the port open";
    EXPECT_NE(why.find("COM1"), std::string::npos) << why;
    EXPECT_NE(why.find("did not take the speed"), std::string::npos) << why;
    EXPECT_EQ(m_ports.OpenRequests(), (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\COM1"}));
}

// How the port stops taking bytes, once the first piece is on its way.
enum class Stop { kNeverSent, kWriteFails, kAdapterPulled };

void PrintTo(Stop stop, std::ostream* os) {
    *os << (stop == Stop::kNeverSent    ? "never sent"
            : stop == Stop::kWriteFails ? "writes fail"
                                        : "adapter pulled");
}

class PortStops : public PortFaults, public ::testing::WithParamInterface<Stop> {};

TEST_P(PortStops, DuringTheUploadIsAFailureTheUserIsToldAbout) {
    UseClockFactor(100);
    const std::string file = WriteFile("fw.bin", std::string(20 * 1024, 'A'));
    std::string statusAtEnd;
    ui::LPARAM buttonsAtEnd = -1;
    ToFlashPage(file);
    m_user
        .Then(
            "the switch-on request", [this] { return OnPage(kFlash) && FlashStatus() == kTurnOn; },
            [this] {
                m_line->Receive("VELKOR loader\r\nErase flash and load new firmware (Y/N)? ");
            })
        .Then(
            "the answer Y", [this] { return m_line->SentText() == "Y"; },
            [this] {
                if (GetParam() == Stop::kWriteFails)
                    m_line->SetWriteMode(fakecomm::WriteMode::kFail);
                if (GetParam() == Stop::kNeverSent)
                    m_line->SetWriteMode(fakecomm::WriteMode::kPending);
                m_line->Receive("Erasing...\r\nSend FILE now\r\n");
            });
    if (GetParam() == Stop::kAdapterPulled) {
        m_user.Then(
            "the first piece", [this] { return m_line->Sent().size() >= 1 + 1024; },
            [this] { m_line->Disconnect(); });
    }
    m_user
        .Then(
            "the failure",
            [this] {
                return FlashStatus() == kDeviceError && Buttons() == ui::PSWIZB_BACK &&
                       m_backend.messageBoxes.size() == 1 && !m_backend.OpenMessageBox();
            },
            [&, this] {
                statusAtEnd = FlashStatus();
                buttonsAtEnd = Buttons();
                Press(ui::ID_WIZBACK);
            })
        .Then(
            "the instructions page", [this] { return OnPage(kInstructions); },
            [this] { Press(ui::IDCANCEL); });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(m_timedOut);

    EXPECT_EQ(m_backend.messageBoxes, std::vector<std::string>{kNoContact});
    EXPECT_EQ(statusAtEnd, kDeviceError);
    EXPECT_EQ(buttonsAtEnd, ui::PSWIZB_BACK) << "Next would lead to the page that says it worked";
    for (const std::string& text : m_backend.StatusTextsOnly()) {
        EXPECT_EQ(text.find("successfully"), std::string::npos);
    }
    // The upload stopped well before the end of the file; bytes that sit in
    // the transmit queue count as stuck after ten seconds, long before the
    // 16 KiB queue would be full.
    EXPECT_LT(m_line->Sent().size(), 1 + 20u * 1024u);
    if (GetParam() == Stop::kNeverSent) {
        EXPECT_LE(m_line->Sent().size(), 1 + 12u * 1024u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PortStops,
                         ::testing::Values(Stop::kNeverSent, Stop::kWriteFails,
                                           Stop::kAdapterPulled),
                         [](const ::testing::TestParamInfo<Stop>& p) {
                             switch (p.param) {
                                 case Stop::kNeverSent:
                                     return std::string("BytesNeverLeaveTheTransmitQueue");
                                 case Stop::kWriteFails:
                                     return std::string("WritesFail");
                                 case Stop::kAdapterPulled:
                                     return std::string("TheAdapterIsPulled");
                             }
                             return std::string();
                         });

}  // namespace
