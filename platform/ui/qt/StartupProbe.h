// Start-up timing, for bench/startup. Off unless the environment asks:
//
//   VELKOR_FLASH_STARTUP_PROBE=1
//       The first time a wizard page has been painted, one line goes to
//       standard error:
//           velkor-flash: first page drawn <steady clock, nanoseconds>
//       The clock is the system's monotonic one, the same in every process,
//       so whoever started the program can subtract its own reading.
//   VELKOR_FLASH_STARTUP_PROBE=exit
//       The same, then the program ends at once with status 0: a benchmark
//       can start it again and again without anyone closing the window.
//
// "Painted" means the page's paint pass is over and the picture went to the
// window system: the report waits for the event loop's next turn after the
// page's own paint event, by which time its controls are drawn and the
// backing store is flushed.
#pragma once

#include <QObject>

namespace ui::qt {

class StartupProbe : public QObject {
public:
    // With the application made: installs the probe when the environment
    // asks for it.
    static void FromEnvironment();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StartupProbe(bool exitAfter);
    void Report();

    bool m_exitAfter;
    bool m_seen = false;
};

}  // namespace ui::qt
