#include "SimWizardFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "LockstepClock.h"
#include "platform/ui/Control.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"

void SimWizardFixture::TearDown() {
    WizardFixture::TearDown();
    m_device.reset();
}

SimWizardFixture::Device::Options SimWizardFixture::DeviceOptions(int com) const {
    Device::Options options;
    options.com = com;
    options.portDir = PortDir();
    options.baud = 19200;
    const int quickStart = m_lockstep ? 4 : 1;
    options.bootMs = RealMs(500 / quickStart);
    options.eraseMs = RealMs(2000 / quickStart);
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

void SimWizardFixture::UseLockstepClock() {
    // The device's delays as at the usual factor, so that it answers in the
    // same order against the wizard's pause and waits.
    constexpr double kFactor = 10;
    auto owned = std::make_unique<LockstepClock>();
    LockstepClock* clock = owned.get();
    UseClock(std::move(owned), kFactor);
    m_lockstep = true;
    m_lockstepClock = clock;
    m_backend.beforeBlock = [this, clock](bool includeInput) {
        int64_t deadline = 0;
        if (!clock->TakeAsked(&deadline) || !NothingOnTheWay(includeInput)) return false;
        clock->JumpTo(deadline);
        return true;
    };
    using Steady = std::chrono::steady_clock;
    OnTick([this, clock, last = Steady::now(), owedMs = 0.0]() mutable {
        const Steady::time_point now = Steady::now();
        const Steady::time_point from = last;
        last = now;
        if (!m_device) return;
        const Device::Activity a = m_device->GetActivity();
        // A device late for its own time is held up by the machine: the
        // clock waits for it.
        if (a.kind != Device::Activity::Kind::kUntil || a.until <= from) return;
        const auto span = std::min(now, a.until) - from;
        owedMs += std::chrono::duration<double, std::milli>(span).count() * kFactor;
        const auto whole = static_cast<int64_t>(owedMs);
        owedMs -= static_cast<double>(whole);
        clock->Advance(whole);
    });
}

void SimWizardFixture::SleepTheMachine(int64_t ms) {
    ASSERT_NE(m_lockstepClock, nullptr) << "only the lockstep clock moves when told";
    m_lockstepClock->Advance(ms);
}

bool SimWizardFixture::NothingOnTheWay(bool pageCanCatchUp) const {
    if (!m_device) return true;
    const Device::Activity a = m_device->GetActivity();
    if (a.kind != Device::Activity::Kind::kIdle) return false;
    if (!m_device->HungUp() && a.bytesRead < BytesTheWizardWrote()) return false;
    // While the wizard's receive workers run, every byte the device wrote
    // must have been read off the port (even in the pause after a piece,
    // when the page takes nothing: the look behind a star counts on what is
    // still on its way), or be behind bytes the reader holds, and, with
    // messages let in, handled by the page.
    // (What the page then holds back for a moment, a byte that might be the
    // line's echo, waits for the clock: it must move.)
    if (LiveReceiveWorkers() == 0 || g_stopSerial) return true;
    const ReceiveProgress progress = GetReceiveProgress();
    if (m_device->HungUp()) {
        // The wizard hears of it from its port, on the reader's thread: until
        // the port says it is gone, that news is on its way.
        if (g_port && !g_port->IsDeviceGone()) return false;
        return !pageCanCatchUp || !progress.InTransit();
    }
    const auto written = static_cast<uint64_t>(m_device->Sent().size());
    // A reader holding bytes the page cannot take yet (the dispatcher waits
    // for the pause to end) reads the rest after them: the look behind a
    // star sees all of that as on its way.
    if (progress.bytesRead - m_readBefore < written && !progress.reading) return false;
    return !pageCanCatchUp || !progress.InTransit();
}

std::string SimWizardFixture::Shown(std::string sent) {
    std::erase(sent, '\0');
    return sent;
}

int64_t SimWizardFixture::BytesTheWizardWrote() const {
    int64_t total = 0;
    int last = 0;  // the progress of this run of the flash page
    for (const std::string& text : m_backend.StatusTextsOnly()) {
        int soFar = 0;
        const size_t at = text.find("Bytes so far: ");
        if (text == "Erasing Flash") {
            ++total;
        } else if (text == "Please turn on your VELKOR now") {
            last = 0;
        } else if (at != std::string::npos &&
                   std::sscanf(text.c_str() + at, "Bytes so far: %d", &soFar) == 1) {
            total += soFar >= last ? soFar - last : soFar;
            last = soFar;
        }
    }
    return total;
}

SimWizardFixture::Device& SimWizardFixture::StartDevice(const Device::Options& options) {
    m_device = std::make_unique<Device>(options);
    // The receive workers count for the whole process: what they read for
    // the tests before this one is not this device's.
    m_readBefore = GetReceiveProgress().bytesRead;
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
