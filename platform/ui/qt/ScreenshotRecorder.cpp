/*
 * Turns changes on screen and a list of scripted steps into numbered PNG files. SceneChanged marks
 * the scene dirty and restarts a clock, and OnIdle grabs the window in front once that clock has
 * run long enough. While the scene is dirty no step runs, so each step starts from a settled
 * picture. With nothing dirty, OnIdle goes to Step, which either checks a pending wait or carries
 * out one action. PollIntervalMs tells the idle loop how soon to call again.
 */
#include "platform/ui/qt/ScreenshotRecorder.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/InputGate.h"
#include "platform/ui/qt/QtBackend.h"

namespace ui::qt {

namespace {

// A settled scene: nothing changed for this long.
constexpr qint64 kSettleMs = 250;
constexpr qint64 kDefaultWaitMs = 120'000;

// Base 0 lets a number be written as in C: "16" and "0x10" both give 16. An unknown or missing
// word gives 0, which m_waitId uses for "no control".
int ControlId(const QString& word) {
    static const std::pair<const char*, int> kNames[] = {
        {"next", ID_WIZNEXT}, {"back", ID_WIZBACK}, {"finish", ID_WIZFINISH},
        {"cancel", IDCANCEL}, {"help", IDHELP},     {"ok", IDOK}};
    for (const auto& [name, id] : kNames)
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return id;
    bool ok = false;
    int id = word.toInt(&ok, 0);
    return ok ? id : 0;
}

// Each run of other characters becomes one dash: "Port & Device..." gives "port-device". The cut
// to 48 comes last.
QString Slug(const QString& text) {
    QString out;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    return out.left(48);
}

// The control with this id in the window in front: in its page in view
// first, then among its own children.
Control* FindControl(Window* top, int id) {
    if (!top) return nullptr;
    if (auto* sheet = dynamic_cast<CPropertySheet*>(GetOwnerCWnd(top)))
        if (CPropertyPage* page = sheet->GetActivePage())
            if (Control* c = GetDlgItem(page->GetWindow(), id)) return c;
    return GetDlgItem(top, id);
}

}  // namespace

std::unique_ptr<ScreenshotRecorder> ScreenshotRecorder::FromEnvironment(QtBackend& backend) {
    QString dir = qEnvironmentVariable("VELKOR_FLASH_SCREENSHOT_DIR");
    if (dir.isEmpty()) return nullptr;
    return std::make_unique<ScreenshotRecorder>(
        backend, dir, qEnvironmentVariable("VELKOR_FLASH_SCREENSHOT_ACTIONS"));
}

ScreenshotRecorder::ScreenshotRecorder(QtBackend& backend, const QString& dir,
                                       const QString& actions)
    : m_backend(backend), m_dir(dir) {
    QDir().mkpath(m_dir);
    // The split comes before anything else is read, so the text of a "type" step cannot hold a
    // semicolon. Blank steps are dropped here, so Step finds a verb in each one.
    for (const QString& a : actions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!a.trimmed().isEmpty()) m_actions << a.trimmed();
    // SceneChanged calls restart, which needs a timer that was started before.
    m_sinceChange.start();
    m_pauseMs = qEnvironmentVariableIntValue("VELKOR_FLASH_SCREENSHOT_PAUSE_MS");
}

// A burst of changes keeps pushing the settle time back and ends in one picture. A call without a
// window clears m_front, so Front goes back to the active window.
void ScreenshotRecorder::SceneChanged(QWidget* front) {
    m_dirty = true;
    m_front = front;
    m_sinceChange.restart();
}

// The QPointer turns null when its widget is deleted, so a help window that is gone or hidden
// falls through to the active one.
QWidget* ScreenshotRecorder::Front() const {
    if (m_front && m_front->isVisible()) return m_front.data();
    return m_backend.ActiveTopLevel();
}

int64_t ScreenshotRecorder::PollIntervalMs() const {
    // 100 ms after a change this gives 150. The floor of 1 matters once the time is over: at 251
    // ms the difference is -1, which would mean "block until something happens".
    if (m_dirty) return std::max<qint64>(1, kSettleMs - m_sinceChange.elapsed());
    if (m_waiting) return 100;
    return -1;
}

bool ScreenshotRecorder::OnIdle() {
    if (m_dirty) {
        if (m_sinceChange.elapsed() < kSettleMs) return false;
        // Cleared before the grab, so a change reported while the picture is taken counts as a new
        // one.
        m_dirty = false;
        QWidget* front = Front();
        if (front) {
            QString what = front->windowTitle();
            Window* model = InputGate::ModelWindowOf(front);
            QString kind = !model                                     ? QStringLiteral("help")
                           : model->Role() == WindowRole::kSheet      ? QStringLiteral("page")
                           : model->Role() == WindowRole::kMessageBox ? QStringLiteral("message")
                                                                      : QStringLiteral("dialog");
            // Save is false for a picture seen before, so the pause follows only a file just
            // written. It borrows the "sleep" form of waiting, with id 0.
            if (Save(kind + QLatin1Char('-') + Slug(what)) && m_pauseMs > 0) {
                m_waiting = true;
                m_waitId = 0;
                m_waitMs = m_pauseMs;
                m_waitClock.start();
            }
        }
        return true;
    }
    return Step();
}

bool ScreenshotRecorder::Save(const QString& name, bool always) {
    QWidget* front = Front();
    if (!front) return false;
    QPixmap shot = front->grab();
    QImage image = shot.toImage();
    // The size seeds the hash, so equal bytes in another shape count as another picture.
    size_t key =
        qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes()), qHash(image.size()));
    // A window seen before (the page again after a box closed) is not saved twice.
    if (!m_seen.insert(key).second && !always) return false;
    // The number rises only past the duplicate check, so repeats leave no gaps. Two digits are the
    // least: 7 gives "07", 100 gives "100".
    QString file = QDir(m_dir).filePath(
        QStringLiteral("%1-%2.png").arg(++m_sequence, 2, 10, QLatin1Char('0')).arg(name));
    if (!shot.save(file, "PNG")) {
        std::fprintf(stderr, "velkor-flash: cannot write screenshot %s\n", qPrintable(file));
        return false;
    }
    std::fprintf(stderr, "velkor-flash: screenshot %s\n", qPrintable(file));
    return true;
}

bool ScreenshotRecorder::Step() {
    QWidget* front = m_backend.ActiveTopLevel();
    Window* top = front ? InputGate::ModelWindowOf(front) : nullptr;
    if (m_waiting) {
        bool timeUp = m_waitClock.elapsed() >= m_waitMs;
        if (m_waitId) {
            // Looked up afresh on each pass by id, as the page in view may have changed since the
            // wait began.
            Control* c = FindControl(top, m_waitId);
            bool ready = c && c->IsEnabled() && c->IsVisible() && QtBackend::WidgetOf(c) &&
                         QtBackend::WidgetOf(c)->isVisible();
            if (!ready && !timeUp) return false;
            if (!ready)
                std::fprintf(stderr,
                             "velkor-flash: screenshot step: control %d never became usable\n",
                             m_waitId);
        } else if (!timeUp) {
            return false;
        }
        // The wait ends in a pass of its own; the next action runs at a later idle moment.
        m_waiting = false;
        return true;
    }
    if (m_nextAction >= m_actions.size()) return false;
    // The index moves on before the step runs, so if a click opens a nested loop that comes back
    // here, the step is not repeated.
    const QString action = m_actions[m_nextAction++];
    QStringList words = action.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0).toLower();
    if (verb == QLatin1String("click")) {
        Control* c = FindControl(top, ControlId(words.value(1)));
        // A missing or disabled button is passed over silently, so put a "wait" before a click
        // that depends on one.
        if (auto* b = dynamic_cast<QAbstractButton*>(QtBackend::WidgetOf(c))) b->click();
    } else if (verb == QLatin1String("type")) {
        Control* c = FindControl(top, ControlId(words.value(1)));
        QString text = action.section(QLatin1Char(' '), 2, -1, QString::SectionSkipEmpty);
        if (auto* edit = dynamic_cast<QLineEdit*>(QtBackend::WidgetOf(c))) {
            edit->setFocus();
            edit->setText(text);
        }
        // The model is told directly, because setText does not emit textEdited as real typing
        // does.
        if (c) c->UserSetText(text.toStdString());
    } else if (verb == QLatin1String("wait")) {
        m_waiting = true;
        m_waitId = ControlId(words.value(1));
        // Seconds may have a fraction: "wait next 2.5" gives 2500 ms.
        m_waitMs =
            words.size() > 2 ? static_cast<qint64>(words[2].toDouble() * 1000) : kDefaultWaitMs;
        m_waitClock.start();
    } else if (verb == QLatin1String("sleep")) {
        m_waiting = true;
        m_waitId = 0;
        m_waitMs = words.value(1).toLongLong();
        m_waitClock.start();
    } else if (verb == QLatin1String("menu")) {
        // Posted rather than called, so the command is handled from the message queue after this
        // step has returned.
        if (top)
            PostMessage(top->TopLevel()->Handle(), WM_SYSCOMMAND,
                        static_cast<WPARAM>(ControlId(words.value(1))), 0);
    } else if (verb == QLatin1String("close")) {
        if (QWidget* w = Front()) w->close();
    } else if (verb == QLatin1String("resize")) {
        if (QWidget* w = Front()) w->resize(words.value(1).toInt(), words.value(2).toInt());
    } else if (verb == QLatin1String("shot")) {
        // Saved even if seen before, and no pause follows, since only OnIdle starts one.
        Save(Slug(words.value(1)), true);
    } else {
        std::fprintf(stderr, "velkor-flash: screenshot step not understood: %s\n",
                     qPrintable(action));
    }
    return true;
}

}  // namespace ui::qt
