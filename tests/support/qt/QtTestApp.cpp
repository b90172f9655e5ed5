#include "tests/support/qt/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <string>
#include <utility>

#include "platform/ui/MessageQueue.h"

namespace vftest {

namespace {

ui::qt::QtBackend* g_backend = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    QtEnvironment(const char* name, std::function<void()> ready)
        : m_name(name), m_ready(std::move(ready)) {}

    void SetUp() override {
        m_argv[0] = m_name.data();
        // The window keeps its size in the user's settings: tests use a
        // place of their own for them, one for each test program, so that
        // programs run side by side (ctest -j) do not clear or overwrite
        // each other's; each starts without a size kept.
        QStandardPaths::setTestModeEnabled(true);
        m_settings = QDir::tempPath() + QStringLiteral("/vf-qt-settings-") +
                     QString::number(QCoreApplication::applicationPid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings);
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velkor-flash"),
                  QStringLiteral("window"))
            .clear();
        m_app = new QApplication(m_argc, m_argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ui::BindInterfaceThread();
        g_backend = new ui::qt::QtBackend();
        ui::SetBackend(g_backend);
        g_backend->Attach();
        if (m_ready) m_ready();
    }
    void TearDown() override {
        g_backend->Detach();
        delete m_app;
        m_app = nullptr;
        QDir(m_settings).removeRecursively();
    }

private:
    std::string m_name;
    std::function<void()> m_ready;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    QApplication* m_app = nullptr;
    QString m_settings;
};

}  // namespace

bool UseQtApplication(const char* programName, std::function<void()> ready) {
    ::testing::AddGlobalTestEnvironment(new QtEnvironment(programName, std::move(ready)));
    return true;
}

ui::qt::QtBackend& QtApp() { return *g_backend; }

}  // namespace vftest
