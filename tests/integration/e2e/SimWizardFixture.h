// The wizard against the simulated VELKOR: the device on a pseudo-terminal,
// published as COM1 in the test's port directory, with its delays scaled to
// the test's clock so that it keeps the timing of a real device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "sim/Device.h"

class SimWizardFixture : public WizardFixture {
protected:
    using Device = velkor::sim::Device;

    void TearDown() override;

    // A device as fast as a real one on the test's clock: 0.5 s to the
    // banner, 2 s of erasing, 4 s of programming after the last piece, and
    // its line's times (when it is paced or cut) scaled alike.
    Device::Options DeviceOptions(int com = 1) const;
    // Starts it; fails the test when it cannot.
    Device& StartDevice(const Device::Options& options);

    // What the user saves from the flash page's output box: the session
    // log, its header and every byte the device sent.
    std::string FlashLog() const;

    // The sizes of the pieces the device counted, in order.
    std::vector<int> PieceSizes() const;
    std::string Image() const;
    // Waits (real time, bounded) until the device has got `bytes` bytes of image.
    bool WaitForImage(size_t bytes) const;

    std::unique_ptr<Device> m_device;
};
