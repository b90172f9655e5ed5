#include "tests/gui/qt/QtFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "platform/thread/Clock.h"
#include "platform/ui/MessageQueue.h"

namespace vftest {

namespace {

ui::qt::QtBackend* g_backend = nullptr;
QApplication* g_app = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "vf_gui_qt_tests";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ui::BindInterfaceThread();
        // Never destroyed, like the program's: the layer may still wake it.
        g_backend = new ui::qt::QtBackend();
        ui::SetBackend(g_backend);
        g_backend->Attach();
        RegisterTestTemplates();
    }
    void TearDown() override {
        g_backend->Detach();
        delete g_app;
        g_app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr auto kScriptLimit = std::chrono::seconds(20);

}  // namespace

ui::qt::QtBackend& Backend() { return *g_backend; }

QWidget* WidgetOf(const ui::Window* w) { return ui::qt::QtBackend::WidgetOf(w); }

ui::Window* PageWindow(ui::CPropertySheet& sheet, int index) { return sheet.GetPage(index)->GetWindow(); }

void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
}

// --- UserScript ---------------------------------------------------------------

UserScript::UserScript() {
    Backend().onIdle = [this] { return OnIdle(); };
    auto started = std::chrono::steady_clock::now();
    // The watchdog: a script that stalls ends the modal loops instead of
    // hanging the test.
    auto* watchdog = new QTimer(QApplication::instance());
    watchdog->setObjectName(QStringLiteral("vfScriptWatchdog"));
    watchdog->setInterval(200);
    QObject::connect(watchdog, &QTimer::timeout, watchdog, [this, watchdog, started] {
        if (std::chrono::steady_clock::now() - started < kScriptLimit) return;
        if (!m_steps.empty()) ADD_FAILURE() << "user script stalled at: " << m_steps.front().what;
        m_steps.clear();
        watchdog->stop();
        ui::PostQuitMessage(99);
    });
    watchdog->start();
}

UserScript::~UserScript() {
    Backend().onIdle = nullptr;
    for (QTimer* t : QApplication::instance()->findChildren<QTimer*>(QStringLiteral("vfScriptWatchdog"))) delete t;
    EXPECT_TRUE(m_steps.empty()) << "steps left: " << m_steps.size() << ", next: " << m_steps.front().what;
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
    if (step.run()) {
        if (!m_steps.empty()) m_steps.pop_front();
        return true;
    }
    // Not yet: look again shortly (the wait returns when the timer fires).
    QTimer::singleShot(5, [] {});
    return false;
}

// --- Fixture ------------------------------------------------------------------

void QtTest::SetUp() {
    ui::RestartQueueForTesting();
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    }
}

void QtTest::TearDown() {
    Backend().onIdle = nullptr;
    ui::RestartQueueForTesting();
}

// --- Pages and sheet ----------------------------------------------------------

ui::BOOL TestPage::OnSetActive() {
    ++setActiveCount;
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, m_mask);
    return ui::TRUE;
}

void TestPage::OnCommand(int id, int code) {
    commands.emplace_back(id, code);
    if (onCommand) onCommand(id, code);
}

ui::LRESULT TestPage::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message >= ui::WM_USER && onMessage) return onMessage(message, wParam, lParam);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

TestSheet::TestSheet(std::vector<TestPage*> pages) : CPropertySheet("Test sheet", nullptr, 0) {
    for (TestPage* p : pages) AddPage(p);
    SetWizardMode();
}

ui::BOOL TestSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    if (ui::CMenu* menu = GetSystemMenu(ui::FALSE)) {
        menu->AppendMenu(ui::MF_SEPARATOR);
        menu->AppendMenu(ui::MF_STRING, 0x0010, "&About the test...");
    }
    return ui::TRUE;
}

void TestSheet::OnSysCommand(ui::UINT id, ui::LPARAM lParam) {
    sysCommands.push_back(id);
    CPropertySheet::OnSysCommand(id, lParam);
}

void RegisterTestTemplates() {
    using ui::ControlKind;
    ui::DialogTemplate a{kPageA, "Page A", 210, 154, "MS Sans Serif", 8, {}};
    a.controls = {
        {ui::IDC_STATIC, ControlKind::Static, "First line\r\nSecond line", 4, 8, 40, 16, 0, 0, ""},
        {ui::IDC_STATIC, ControlKind::Static, "Centred", 20, 40, 100, 8, ui::SS_CENTER, 0, ""},
        {kIdButton, ControlKind::PushButton, "&Do it", 20, 60, 50, 14, ui::WS_TABSTOP, 0, "Do it"},
        {ui::IDC_STATIC, ControlKind::Picture, "", 100, 60, 80, 60, 0, 129, "Test picture"},
    };
    ui::DialogTemplate b{kPageB, "Page B", 210, 154, "MS Sans Serif", 8, {}};
    b.controls = {
        {ui::IDC_STATIC, ControlKind::Static, "Comm Port:", 41, 67, 36, 8, 0, 0, ""},
        {1001, ControlKind::Edit, "", 85, 64, 40, 14, ui::ES_AUTOHSCROLL | ui::WS_TABSTOP | ui::WS_BORDER, 0,
         "Port number"},
        {1002, ControlKind::Spin, "", 126, 64, 10, 14,
         ui::UDS_ARROWKEYS | ui::UDS_AUTOBUDDY | ui::UDS_ALIGNRIGHT | ui::UDS_SETBUDDYINT, 0, "Port up-down"},
        {1007, ControlKind::RadioButton, "19200", 90, 94, 40, 10,
         ui::BS_AUTORADIOBUTTON | ui::WS_GROUP | ui::WS_TABSTOP, 0, ""},
        {1008, ControlKind::RadioButton, "38400", 90, 109, 42, 10, ui::BS_AUTORADIOBUTTON, 0, ""},
        {ui::IDC_STATIC, ControlKind::GroupBox, "Baud Rate", 41, 86, 94, 39, 0, 0, ""},
    };
    ui::DialogTemplate c{kPageC, "Page C", 210, 154, "MS Sans Serif", 8, {}};
    c.controls = {
        {1006, ControlKind::Static, "Status", 19, 7, 173, 61, ui::WS_GROUP | ui::SS_CENTER, 0, ""},
        {1003, ControlKind::Edit, "", 7, 78, 196, 69,
         ui::WS_BORDER | ui::WS_VSCROLL | ui::WS_TABSTOP | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL | ui::ES_READONLY, 0,
         "Output"},
    };
    ui::DialogTemplate wide{kPageWide, "Wide page", 338, 198, "MS Sans Serif", 8, {}};
    wide.controls = {
        {1005, ControlKind::Edit, "", 7, 99, 265, 14, ui::ES_AUTOHSCROLL | ui::WS_TABSTOP, 0, "File name"},
        {1004, ControlKind::PushButton, "Browse", 281, 99, 50, 14, ui::WS_TABSTOP, 0, "Browse"},
    };
    for (const auto& t : {a, b, c, wide}) ui::RegisterDialogTemplate(t);
}

}  // namespace vftest
