#include "SimWizardFixture.h"

#include <chrono>

#include "platform/ui/Control.h"
#include "res/Resources.h"

void SimWizardFixture::TearDown() {
    WizardFixture::TearDown();
    m_device.reset();
}

SimWizardFixture::Device::Options SimWizardFixture::DeviceOptions(int com) const {
    Device::Options options;
    options.com = com;
    options.portDir = PortDir();
    options.baud = 19200;
    options.bootMs = RealMs(500);
    options.eraseMs = RealMs(2000);
    // Shorter than the wizard's one-second pause, as on a real device.
    options.pieceIdleMs = RealMs(300);
    // Well after the last piece's pause and wait (which end up to 3 s after
    // it was sent): an answer cut across the end of that wait and the start
    // of the final one would be seen by neither.
    options.programMs = RealMs(4000);
    options.splitGapMs = RealMs(20);
    options.lineTimeScale = 1.0 / ClockFactor();
    return options;
}

SimWizardFixture::Device& SimWizardFixture::StartDevice(const Device::Options& options) {
    m_device = std::make_unique<Device>(options);
    EXPECT_TRUE(m_device->Start()) << m_device->LastError();
    return *m_device;
}

std::string SimWizardFixture::FlashLog() const {
    if (!Sheet() || !Sheet()->m_flashBios.HasWindow()) return {};
    ui::Control* box = ui::GetDlgItem(Sheet()->m_flashBios.GetWindow(), res::IDC_OUTPUT);
    return box ? box->LogText() : std::string();
}

std::vector<int> SimWizardFixture::PieceSizes() const {
    std::vector<int> sizes;
    if (!m_device) return sizes;
    for (const Device::Event& e : m_device->Events()) {
        if (e.kind != Device::EventKind::kPiece) continue;
        const size_t colon = e.text.find(": ");
        if (colon != std::string::npos) sizes.push_back(std::stoi(e.text.substr(colon + 2)));
    }
    return sizes;
}

std::string SimWizardFixture::Image() const {
    if (!m_device) return {};
    const std::vector<uint8_t> image = m_device->Image();
    return std::string(image.begin(), image.end());
}

bool SimWizardFixture::WaitForImage(size_t bytes) const {
    return m_device && m_device->WaitFor([&] { return m_device->Image().size() >= bytes; },
                                         std::chrono::milliseconds(2000));
}
