#include "tests/gui/qt/UserScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>

#include "platform/ui/MessageQueue.h"
#include "tests/gui/qt/QtFixture.h"

namespace vftest {

namespace {
constexpr auto kScriptLimit = std::chrono::seconds(20);
}  // namespace

UserScript::UserScript() {
    Backend().onIdle = [this] { return OnIdle(); };
    m_lastDone = std::chrono::steady_clock::now();
    // The watchdog: a script that waits too long for its next step ends the
    // modal loops instead of hanging the test. A step that itself runs long
    // (a flood on a loaded machine) is not a stall.
    auto* watchdog = new QTimer(QApplication::instance());
    watchdog->setObjectName(QStringLiteral("vfScriptWatchdog"));
    watchdog->setInterval(200);
    QObject::connect(watchdog, &QTimer::timeout, watchdog, [this, watchdog] {
        // A step still running (a flood that pumps as it goes) is no stall.
        if (m_running || std::chrono::steady_clock::now() - m_lastDone < kScriptLimit) return;
        if (!m_steps.empty()) ADD_FAILURE() << "user script stalled at: " << m_steps.front().what;
        m_steps.clear();
        watchdog->stop();
        ui::PostQuitMessage(99);
    });
    watchdog->start();
}

UserScript::~UserScript() {
    Backend().onIdle = nullptr;
    for (QTimer* t :
         QApplication::instance()->findChildren<QTimer*>(QStringLiteral("vfScriptWatchdog")))
        delete t;
    EXPECT_TRUE(m_steps.empty()) << "steps left: " << m_steps.size()
                                 << ", next: " << m_steps.front().what;
}

void UserScript::Then(std::function<void()> step) {
    m_steps.push_back({[step] {
                           step();
                           return true;
                       },
                       "step " + std::to_string(m_steps.size() + 1)});
}

void UserScript::WaitUntil(std::function<bool()> condition, std::string what) {
    m_steps.push_back({std::move(condition), std::move(what)});
}

bool UserScript::OnIdle() {
    if (m_steps.empty()) return false;
    Step step = m_steps.front();
    m_running = true;
    const bool done = step.run();
    m_running = false;
    if (done) {
        if (!m_steps.empty()) m_steps.pop_front();
        m_lastDone = std::chrono::steady_clock::now();
        return true;
    }
    // Not yet: look again shortly (the wait returns when the timer fires).
    QTimer::singleShot(5, [] {});
    return false;
}

}  // namespace vftest
