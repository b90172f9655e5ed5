// Screenshots for the documentation and for checking the pages by eye, made
// by the program itself (QWidget::grab), so they work under Xvfb and on the
// offscreen platform alike. Off unless the environment asks for it:
//
//   VELKOR_FLASH_SCREENSHOT_DIR=dir
//       Whenever what the user sees has settled after a change (a page
//       shown, the buttons changed, a box or the About box up), the window
//       in front is saved as dir/NN-<what>.png. A picture already saved is
//       not saved again (the page once more after a box closed).
//   VELKOR_FLASH_SCREENSHOT_ACTIONS="step; step; ..."
//       Acts as the user, one step each time the interface thread is idle
//       and the picture of the moment is saved:
//         click ID        press a button (ID a number or next, back,
//                         finish, cancel, help, ok)
//         type ID TEXT    type TEXT into an edit box
//         wait ID [S]     wait until that button or control can be used (S
//                         seconds at most, 120 by default)
//         sleep MS        let MS milliseconds pass
//         menu ID         choose the sheet's menu item ID (16 is About)
//         close           close the window in front from its title bar
//                         (the help window when it is up)
//         resize W H      make the window in front W by H pixels
//         shot NAME       save the window in front as NN-NAME.png now
//   VELKOR_FLASH_SCREENSHOT_PAUSE_MS=ms
//       Waits this long after each picture before the next step (for a tool
//       that takes the whole screen as well).
// Each saved file is named on standard error.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace ui::qt {

class QtBackend;

class ScreenshotRecorder {
public:
    static std::unique_ptr<ScreenshotRecorder> FromEnvironment(QtBackend& backend);
    ScreenshotRecorder(QtBackend& backend, const QString& dir, const QString& actions);

    // Something the user sees changed; front, when given, is the window to
    // take (the help window, which the model does not know).
    void SceneChanged(QWidget* front = nullptr);
    // At the interface thread's idle moments: saves the settled picture or
    // takes the next step. True when it did something.
    bool OnIdle();
    // How long the idle wait may block before OnIdle wants another look
    // (-1: until something happens).
    int64_t PollIntervalMs() const;

private:
    bool Save(const QString& name, bool always = false);
    bool Step();
    QWidget* Front() const;

    QtBackend& m_backend;
    QString m_dir;
    QStringList m_actions;
    int m_nextAction = 0;
    int m_sequence = 0;
    bool m_dirty = false;
    QElapsedTimer m_sinceChange;
    QPointer<QWidget> m_front;
    std::unordered_set<size_t> m_seen;  // pictures saved so far
    // A step that waits: until m_waitDeadline for "sleep", or until the
    // control can be used for "wait".
    bool m_waiting = false;
    int m_waitId = 0;
    QElapsedTimer m_waitClock;
    qint64 m_waitMs = 0;
    qint64 m_pauseMs = 0;
};

}  // namespace ui::qt
