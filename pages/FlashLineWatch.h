// What the flash page watches on the line besides the device's answers,
// from the switch-on wait to the end:
//  - another program opening the port (PortWatch): said at once in the
//    output box and the log (name and pid, and that it may disturb the
//    flash), and again at the end;
//  - whether what arrives looks like the wrong speed (SpeedCheck): then the
//    line beside the status says which speed to try.
//
// One watch at a time, made by the procedure on the interface thread and
// named in the run's record while it lives. The port watch's worker only
// posts WM_PORT_WATCH to the page; the page's handler calls OnPortWatch(),
// which takes the news on this thread.
#pragma once

#include <string>
#include <vector>

#include "pages/RunPort.h"
#include "pages/SpeedCheck.h"
#include "platform/comm/PortWatch.h"
#include "platform/ui/Win.h"

class CFlashBios;

// Posted by the port watch's worker to the flash page (no parameters).
constexpr ui::UINT WM_PORT_WATCH = ui::WM_USER + 30004;

class FlashLineWatch {
public:
    // Watches the port this run opened (the record's port), if any.
    explicit FlashLineWatch(CFlashBios& page);
    ~FlashLineWatch();
    FlashLineWatch(const FlashLineWatch&) = delete;
    FlashLineWatch& operator=(const FlashLineWatch&) = delete;

    // WM_PORT_WATCH: who opened the port, into the output box and the log.
    static void OnPortWatch();
    // The port was found by listening after the watch began (the record has
    // it now): it is watched from here on.
    static void WatchOpenPort();
    // Every byte the page received, in order.
    static void Received(const uint8_t* bytes, int32_t count);

    // Empty while the line looks right; else the wrong-speed hint.
    std::string SpeedHint();
    // The VELKOR's answer was understood: the speed is right, whatever
    // binary it sends later.
    void SpeedConfirmed() { m_speedConfirmed = true; }
    // At the end: stops watching and repeats who opened the port (empty
    // when nobody did).
    std::string Finish();

    bool Watching() const { return m_watch.IsRunning(); }

private:
    void TakeNews();
    void Watch();

    CFlashBios& m_page;
    RunPort m_port;
    platform::comm::PortWatch m_watch;
    std::vector<platform::comm::PortWatch::Opener> m_told;
    SpeedCheck m_speed;
    bool m_speedConfirmed = false;
};
