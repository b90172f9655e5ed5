/*
 * Listens on one port with a worker thread and leaves the port either restored or handed over
 * still open. The worker appends what it reads to m_pending under m_mutex, and TakeNew empties it
 * from the interface thread. Close and Keep both stop the worker first, so the port objects are
 * not destroyed or moved while it still uses them.
 */
#include "pages/PortListener.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "platform/comm/CommTypes.h"

namespace {

constexpr uint32_t kRxChar = platform::comm::EV_RXCHAR;
// One read takes at most this much; the rest is read on the next pass.
constexpr int kReadBytes = 4096;
// Each read is given this long to deliver what it counted, as the receive
// workers' reads are.
constexpr int32_t kReadLimitMs = 300;
// How often a stop wakes a worker again until it has gone.
constexpr auto kRewake = std::chrono::milliseconds(20);

}  // namespace

PortListener::PortListener(int number, std::function<void()> heard)
    : m_number(number), m_heard(std::move(heard)) {}

PortListener::~PortListener() { Close(); }

PortListener::Opened PortListener::Open(int baud, std::string* why) {
    using Taken = platform::comm::PortSettingsKeeper::Taken;
    switch (m_keeper.Take(m_number)) {
        case Taken::kKept:
            break;
        case Taken::kHeld:
            // *why stays untouched here; the caller words the reason from Cause().
            return Opened::kHeld;
        case Taken::kNotSerial:
            *why = "not a serial device";
            return Opened::kFailed;
        case Taken::kFailed:
            *why = "it cannot be opened";
            return Opened::kFailed;
    }
    int error = 0;
    if (m_objects.Open(m_number, baud, &error) != PortObjects::Opened::kOpen) {
        // Nothing was kept open: the settings it found go back at once.
        m_keeper.PutBack();
        *why = error == CL_ALREADY_OPEN ? "already open in this wizard"
                                        : "it did not open, or did not take the line settings";
        return Opened::kFailed;
    }
    m_objects.Port()->SetEventMask(kRxChar);
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread exists, so StopReading cannot take a worker that has only just
        // started for one that has ended.
        m_running = true;
    }
    m_stop = false;
    m_worker = std::thread([this] { Run(); });
    return Opened::kListening;
}

void PortListener::Run() {
    Win32ComLink* port = m_objects.Port();
    SerialChannel* channel = m_objects.Channel();
    std::vector<uint8_t> buffer(kReadBytes + 1);
    uint32_t events = 0;
    while (!m_stop) {
        port->WaitEvent(&events);
        // A stop leaves before reading, so whatever has arrived stays in the port for its next
        // reader.
        if (m_stop) break;
        if (port->IsDeviceGone()) {
            // Set before the callback, so a look it prompts already sees Gone().
            m_gone = true;
            if (m_heard) m_heard();
            break;
        }
        if (!(events & kRxChar)) continue;
        const int waiting = std::min(channel->BytesWaiting(), kReadBytes);
        if (waiting > 0) {
            const int got =
                channel->ReadBuffer(buffer.data(), static_cast<uint32_t>(waiting), kReadLimitMs);
            if (got > 0) {
                bool tell = false;
                {
                    std::lock_guard lock(m_mutex);
                    m_pending.append(reinterpret_cast<const char*>(buffer.data()),
                                     static_cast<size_t>(got));
                    // Bytes that come before the next TakeNew are appended without another call.
                    tell = !m_told;
                    m_told = true;
                }
                // Called with the mutex released, because a callback that went straight to TakeNew
                // would otherwise deadlock.
                if (tell && m_heard) m_heard();
            }
        }
        port->SetEventMask(kRxChar);
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
}

std::string PortListener::TakeNew() {
    std::lock_guard lock(m_mutex);
    // Cleared under the same lock that empties m_pending, so bytes arriving just afterwards are
    // announced again.
    m_told = false;
    return std::exchange(m_pending, std::string());
}

bool PortListener::FramingErrors() const {
    const Win32ComLink* port = m_objects.Port();
    return port && (port->AccumulatedErrors() & platform::comm::CE_FRAME);
}

void PortListener::StopReading() {
    if (!m_worker.joinable()) return;
    m_stop = true;
    std::unique_lock lock(m_mutex);
    while (m_running) {
        m_objects.Port()->SetEventMask(kRxChar);
        // The wait releases the mutex, which the worker needs to store its last bytes and clear
        // m_running.
        m_changed.wait_for(lock, kRewake);
    }
    lock.unlock();
    m_worker.join();
}

bool PortListener::Close() {
    StopReading();
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    if (!m_objects.IsOpen() && !m_keeper.Holding()) return true;
    m_objects.Release();
    return m_keeper.PutBack();
}

PortObjects PortListener::Keep() {
    StopReading();
    m_keeper.Forget();
    return std::move(m_objects);
}
