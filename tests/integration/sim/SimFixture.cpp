/*
 * Runs a simulated device and a test line against each other in a temporary directory that lives
 * for one test. A test takes options from Fast, passes them to Connect, and only then can use
 * ReachFileRequest and SendPiece, which need both ends open. The ASSERT macros in these helpers
 * leave only the helper, so the calling test carries on after a failure unless it checks for one.
 */
#include "SimFixture.h"

#include <stdlib.h>

#include <filesystem>

void SimFixture::SetUp() {
    char pattern[] = "/tmp/vf-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
}

void SimFixture::TearDown() {
    m_line.Close();
    m_device.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

SimFixture::Device::Options SimFixture::Fast() const {
    Device::Options options;
    options.portDir = m_dir + "/ports";
    options.com = 7;
    options.bootMs = 5;
    options.eraseMs = 20;
    options.pieceIdleMs = 40;
    options.programMs = 10;
    options.splitGapMs = 30;
    return options;
}

void SimFixture::Connect(const Device::Options& options, int baud) {
    m_device = std::make_unique<Device>(options);
    ASSERT_TRUE(m_device->Start()) << m_device->LastError();
    ASSERT_TRUE(m_line.Open(m_device->SlavePath(), baud));
}

void SimFixture::ReachFileRequest() {
    ASSERT_TRUE(m_device->PowerOn());
    ASSERT_TRUE(m_line.ReadUntil("N)", kLong)) << m_line.Received();
    ASSERT_TRUE(m_line.Write("Y"));
    ASSERT_TRUE(m_line.ReadUntil("FILE", kLong)) << m_line.Received();
}

void SimFixture::SendPiece(const std::string& piece) {
    // Taken before the write, because the device may start storing bytes at once. A hang-up also
    // ends the wait, so a device that drops the line does not cost the full timeout.
    const size_t before = m_device->Image().size();
    ASSERT_TRUE(m_line.Write(piece));
    ASSERT_TRUE(m_device->WaitFor(
        [&] { return m_device->Image().size() >= before + piece.size() || m_device->HungUp(); },
        kLong));
}

int SimFixture::CountSent(const std::string& label) const {
    int count = 0;
    for (const auto& event : m_device->Events()) {
        if (event.kind == Device::EventKind::kSent && event.label == label) {
            ++count;
        }
    }
    return count;
}
