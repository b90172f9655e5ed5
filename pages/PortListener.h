// One port the wizard listens on while it looks for the VELKOR: opened and
// set up exactly as a port chosen on the port page (PortObjects), read by a
// worker of its own, and never written to.
//
// Principles of operation:
//  - Open() first takes the port's settings (PortSettingsKeeper): a port
//    another program holds is left alone and not opened at all. Then the
//    port objects are made and the worker waits in the port's WaitEvent for
//    received characters, reads what is waiting and keeps it for the
//    interface thread, which takes it with TakeNew(). Waiting costs
//    nothing; each read calls `heard` (which should only post a message),
//    at most once until the bytes have been taken.
//  - Close() stops the worker and joins it, destroys the port objects (the
//    guards put the handshake and the line parameters back, the port
//    closes) and then puts the settings it found back: the port is left as
//    it was before the wizard came.
//  - Keep() is for the port the VELKOR spoke on: it stops the worker and
//    hands the open objects over; the port is the flash's from then on and
//    nothing is put back. Bytes that arrive after the worker's last read
//    stay in the port, for the receive workers.
//  - Stopping a worker blocked in WaitEvent: the stop flag, then a mask
//    change, repeated until the worker has gone (a change made just before
//    it began to wait is not seen).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pages/PortObjects.h"
#include "platform/comm/PortSettingsKeeper.h"

class PortListener {
public:
    enum class Opened {
        kListening,
        kHeld,    // another program holds it: not opened
        kFailed,  // it would not open: *why says why
    };

    // COM n; `heard` runs on the worker after a read.
    PortListener(int number, std::function<void()> heard);
    ~PortListener();
    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;

    Opened Open(int baud, std::string* why);
    // What was read since the last call (interface thread).
    std::string TakeNew();
    // The device went away while it was listened on (it is not read any more).
    bool Gone() const { return m_gone.load(); }
    // The port reported framing errors: bytes at another speed than the line's.
    bool FramingErrors() const;

    // Stops listening, closes the port and puts its settings back; false when
    // they could not be put back (the device went away meanwhile).
    bool Close();
    // Stops listening; the open port is the caller's.
    PortObjects Keep();

    int Number() const { return m_number; }
    // The device it stands for (empty before Open).
    const std::string& Device() const { return m_keeper.Device(); }
    // Why Open did not get as far as the port driver (kHeld, and kFailed
    // before the driver's open): the refusing call's record.
    const platform::comm::CommError& Cause() const { return m_keeper.Cause(); }
    bool IsOpen() const { return m_objects.IsOpen(); }

private:
    void Run();
    void StopReading();

    int m_number;
    std::function<void()> m_heard;
    platform::comm::PortSettingsKeeper m_keeper;
    PortObjects m_objects;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gone{false};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;   // read, not taken yet
    bool m_told = false;     // `heard` ran since the last TakeNew
    bool m_running = false;  // the worker has not reached its end yet
};
