// The wizard against the simulated VELKOR: the device on a pseudo-terminal,
// published as COM1 in the test's port directory, with its delays scaled to
// the test's clock so that it keeps the timing of a real device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "sim/Device.h"

class LockstepClock;

class SimWizardFixture : public WizardFixture {
protected:
    using Device = velkor::sim::Device;

    void TearDown() override;

    // A device as fast as a real one on the test's clock: 0.5 s to the
    // banner, 2 s of erasing, 4 s of programming after the last piece, and
    // its line's times (when it is paced or cut) scaled alike.
    Device::Options DeviceOptions(int com = 1) const;
    // The wizard's clock keeps step with the device from now on (see
    // LockstepClock): it follows the device's own delays at the usual
    // factor, skips a wait of the wizard's while nothing is on its way, and
    // stands still while bytes are. Call before DeviceOptions().
    // The device then boots and erases in a quarter of its usual time: both
    // are far inside the wizard's 180-second waits, and every other time of
    // the device's (a piece's idle end, programming, the line) is kept.
    void UseLockstepClock();
    // On the lockstep clock: the process clock moves on ms at once, as over
    // a machine that slept or stalled that long.
    void SleepTheMachine(int64_t ms);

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

    // What the output box shows of what the device sent: all of it but its
    // 0 bytes, which a text box cannot hold (the session log keeps them).
    static std::string Shown(std::string sent);

private:
    bool m_lockstep = false;
    LockstepClock* m_lockstepClock = nullptr;
    uint64_t m_readBefore = 0;  // the receive workers' bytes read before it started
    // Interface thread: the device waits for nothing of its own and has
    // taken in every byte the wizard wrote, and the wizard has read every
    // byte it said; with messages let in, the page has also handled them
    // (in the pause after a piece, it cannot until the pause ends).
    bool NothingOnTheWay(bool pageCanCatchUp) const;
    // The bytes the wizard has written, read off its status texts: "Y" right
    // after "Erasing Flash", each piece before its progress text.
    int64_t BytesTheWizardWrote() const;
};
