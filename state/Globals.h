// The state the wizard's pages, the serial thread and its two workers share.
// Pages hand work to each other only through these.
//
// Who makes and releases what:
//  - g_run is the record of this run of the wizard (pages/RunRecord.h): the
//    wizard sheet makes it, the application keeps it after the sheet closes
//    for the exit status and the log, and the next run replaces it.
//  - g_port, g_channel and g_lineSettings own their objects; the port page's
//    Next makes them (port, channel, line settings) and the file page's Back
//    releases them in the reverse order. g_lineControl is the channel's own
//    line control and ends with the channel.
//  - g_flashFile is one object for the whole run; only its open state changes.
//  - The thread records belong to the thread registry (platform/thread) and
//    stay valid until the end of the process.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file/CFile.h"
#include "platform/thread/CWinThread.h"
#include "platform/thread/Semaphore.h"
#include "platform/ui/Win.h"

class Win32ComLink;
class SerialChannel;
class LineControl;
class LineSettings;
class CSerialThread;
class BlockQueue;
class RunRecord;

// Window messages of the system.
constexpr ui::UINT WM_SERIAL_DATA = ui::WM_USER + 30000;  // 0x7930, sent by the dispatcher
constexpr ui::UINT WM_START_FLASH = ui::WM_USER + 30002;  // 0x7932, posted by the flash page

// The stop flag of the receive workers: written on the interface thread,
// polled by the workers. Setting it also wakes whoever blocks on it (the
// dispatcher waiting for a block), so a stop is seen at once.
class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;
    StopFlag& operator=(bool value) {
        Store(value);
        return *this;
    }
    operator bool() const { return m_value.load(std::memory_order_acquire); }
    void Store(bool value);
    // Called (from the setting thread) whenever the flag is set; one hook.
    using Hook = void (*)();
    static void SetOnSet(Hook hook);

private:
    std::atomic<bool> m_value{false};
};

extern RunRecord* g_run;
extern int g_baudRate;               // 19200 or 38400
extern platform::CFile g_flashFile;  // the firmware file
extern Win32ComLink* g_port;
extern SerialChannel* g_channel;
extern LineControl* g_lineControl;
extern LineSettings* g_lineSettings;
extern StopFlag g_stopSerial;
extern bool g_abortWait;
extern bool g_userCancelled;
extern ui::HWND g_flashPageWnd;
extern CSerialThread* g_serialThread;
extern platform::CWinThread* g_dispatchThread;
extern platform::CWinThread* g_readThread;
extern uint8_t* g_readBuffer;
extern BlockQueue g_blockQueue;
extern platform::HANDLE g_blockQueueLock;

// Puts the wizard's flags, speed, window and thread records back to their
// values at process start and closes the firmware file, so that one process
// can run the wizard more than once (tests). The port objects, the queue, the
// lock and the run record are left to their owners.
void ResetSharedState();
