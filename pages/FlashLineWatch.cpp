#include "pages/FlashLineWatch.h"

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "pages/CFlashBios.h"
#include "pages/PortAdvice.h"
#include "platform/comm/CommTypes.h"
#include "platform/comm/PortNames.h"
#include "platform/ui/MessageQueue.h"

FlashLineWatch* FlashLineWatch::s_current = nullptr;
bool FlashLineWatch::s_portWatchEnabled = true;

FlashLineWatch::FlashLineWatch(CFlashBios& page) : m_page(page) {
    s_current = this;
    Watch();
}

void FlashLineWatch::Watch() {
    if (!g_port || m_watch.IsRunning()) return;
    m_port = g_port->PortIndex() + 1;
    m_device = platform::comm::ResolvePort(m_port).value_or("");
    if (m_device.empty() || !s_portWatchEnabled) return;
    const ui::HWND hwnd = m_page.GetSafeHwnd();
    m_watch.Start(m_device, [hwnd] { ui::PostMessage(hwnd, WM_PORT_WATCH, 0, 0); });
}

void FlashLineWatch::WatchOpenPort() {
    if (s_current) s_current->Watch();
}

FlashLineWatch::~FlashLineWatch() {
    m_watch.Stop();
    if (s_current == this) s_current = nullptr;
}

void FlashLineWatch::OnPortWatch() {
    if (s_current) s_current->TakeNews();
}

void FlashLineWatch::Received(const uint8_t* bytes, int32_t count) {
    if (s_current) s_current->m_speed.Feed(bytes, count);
}

void FlashLineWatch::TakeNews() {
    for (const platform::comm::PortWatch::Opener& opener : m_watch.TakeNews()) {
        m_told.push_back(opener);
        m_page.AppendNote(PortAdvice::OpenedDuringFlash(m_port, m_device, opener));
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
        text += (text.empty() ? "" : " ") + PortAdvice::OpenedDuringFlashEnd(m_port, opener);
    return text;
}
