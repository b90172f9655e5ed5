#include "pages/FlashLineWatch.h"

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/CFlashBios.h"
#include "pages/PortAdvice.h"
#include "pages/RunRecord.h"
#include "platform/comm/CommTypes.h"
#include "platform/ui/MessageQueue.h"
#include "state/Globals.h"

namespace {
// The procedure's watch, if one is running.
FlashLineWatch* RunningWatch() { return g_run ? g_run->lineWatch : nullptr; }
}  // namespace

FlashLineWatch::FlashLineWatch(CFlashBios& page) : m_page(page) {
    if (g_run) g_run->lineWatch = this;
    Watch();
}

void FlashLineWatch::Watch() {
    if (!g_run || !g_run->port.IsOpen() || m_watch.IsRunning()) return;
    m_port = g_run->port;
    if (m_port.device.empty() || !g_run->options.watchPort) return;
    const ui::HWND hwnd = m_page.GetSafeHwnd();
    m_watch.Start(m_port.device, [hwnd] { ui::PostMessage(hwnd, WM_PORT_WATCH, 0, 0); });
}

void FlashLineWatch::WatchOpenPort() {
    if (FlashLineWatch* watch = RunningWatch()) watch->Watch();
}

FlashLineWatch::~FlashLineWatch() {
    m_watch.Stop();
    if (g_run && g_run->lineWatch == this) g_run->lineWatch = nullptr;
}

void FlashLineWatch::OnPortWatch() {
    if (FlashLineWatch* watch = RunningWatch()) watch->TakeNews();
}

void FlashLineWatch::Received(const uint8_t* bytes, int32_t count) {
    if (FlashLineWatch* watch = RunningWatch()) watch->m_speed.Feed(bytes, count);
}

void FlashLineWatch::TakeNews() {
    for (const platform::comm::PortWatch::Opener& opener : m_watch.TakeNews()) {
        m_told.push_back(opener);
        m_page.AppendNote(PortAdvice::OpenedDuringFlash(m_port.number, m_port.device, opener));
    }
}

std::string FlashLineWatch::SpeedHint() {
    if (m_speedConfirmed) return {};
    if (g_port && (g_port->AccumulatedErrors() & platform::comm::CE_FRAME)) m_speed.FramingErrors();
    if (!m_speed.LooksWrong()) return {};
    return PortAdvice::WrongSpeedText(g_baudRate, m_speed.SawFramingErrors());
}

std::string FlashLineWatch::Finish() {
    // What the worker saw last may not have been posted through yet.
    m_watch.Stop();
    TakeNews();
    std::string text;
    for (const platform::comm::PortWatch::Opener& opener : m_told)
        text += (text.empty() ? "" : " ") + PortAdvice::OpenedDuringFlashEnd(m_port.number, opener);
    return text;
}
