// A simulated VELKOR with tiny delays, its port directory in a temporary
// folder, and the test's own end of the line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "TestLine.h"
#include "sim/Device.h"

class SimFixture : public ::testing::Test {
public:
    static constexpr std::chrono::milliseconds kLong{5000};  // only a failing test waits this long

protected:
    using Device = velkor::sim::Device;

    void SetUp() override;
    void TearDown() override;

    // Options with delays of a few milliseconds and the link in our folder.
    Device::Options Fast() const;
    // Starts the device and opens the line at `baud`.
    void Connect(const Device::Options& options, int baud = 19200);
    // Power-on, banner, "Y", "FILE".
    void ReachFileRequest();
    // Sends one piece and waits until the device has taken all of it.
    void SendPiece(const std::string& piece);
    int CountSent(const std::string& label) const;

    std::string m_dir;
    std::unique_ptr<Device> m_device;
    TestLine m_line;
};
