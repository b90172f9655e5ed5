// The fixture the script-run tests share: a directory of its own per test,
// firmware files of a given size and simulated VELKORs on its ports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Device.h"

// Named, not anonymous: the suite's tests live in more than one file and
// share this one fixture type.
namespace batch {

using namespace std::chrono_literals;
using velkor::sim::Device;

namespace fs = std::filesystem;

constexpr int kFlashed = 0, kOther = 1, kDeviceError = 4, kCommFailure = 6, kCancelled = 7;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vf-batch-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "ports");
    }
    void TearDown() override {
        for (auto& d : devices) d->Stop();
        fs::remove_all(dir);
    }

    std::string PortDir() const { return (dir / "ports").string(); }

    // A firmware file of n bytes; the device is told the image's size.
    std::string Firmware(const std::string& name, size_t n, std::vector<uint8_t>* bytes) {
        std::mt19937 rng(static_cast<unsigned>(n + name.size()));
        bytes->resize(n);
        for (auto& b : *bytes) b = static_cast<uint8_t>(rng());
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(n));
        return path.string();
    }

    // Switched on as soon as the wizard has set the line's speed, as when
    // the script's user powered it up beforehand and pressed its button.
    Device& StartDevice(int com, size_t imageBytes, Device::Options o = {}) {
        o.com = com;
        o.portDir = PortDir();
        o.baud = 19200;
        o.imageSize = static_cast<int64_t>(imageBytes);
        if (o.powerOnWhenConfiguredMs < 0 && o.powerOnAfterMs < 0) o.powerOnWhenConfiguredMs = 100;
        o.bootMs = 100;
        o.eraseMs = 200;
        o.programMs = 300;
        devices.push_back(std::make_unique<Device>(o));
        EXPECT_TRUE(devices.back()->Start()) << devices.back()->LastError();
        return *devices.back();
    }

    fs::path dir;
    std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace batch
