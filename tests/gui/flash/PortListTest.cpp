// The port page's list of serial ports: it follows devices that come and go
// while the page is shown (told by the device watcher, not by polling), a
// row chosen with the keyboard chooses its number, and the reason a port
// cannot be opened is shown under it.
#include <unistd.h>

#include <QLabel>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/ui/Control.h"
#include "platform/ui/DeviceChangeWatcher.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/RowListView.h"
#include "res/Resources.h"
#include "tests/support/qt/GuiWizardTest.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/wait/WaitUntil.h"

namespace guiwizard {
namespace {

using namespace std::chrono_literals;

// --- The watcher --------------------------------------------------------------

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vf-watch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ui::RestartQueueForTesting();
        Drain();
    }
    void TearDown() override {
        m_watcher.Stop();
        std::filesystem::remove_all(m_dir);
    }
    // WM_DEVICECHANGE messages for kTarget waiting in the queue (removed).
    int Drain() {
        int n = 0;
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE))
            if (msg.message == ui::WM_DEVICECHANGE && msg.hwnd == kTarget &&
                msg.wParam == ui::DBT_DEVNODES_CHANGED)
                ++n;
        return n;
    }
    bool WaitForPosted(int n) {
        return vftest::WaitUntil([&] { return m_watcher.Posted() >= n; }, 3s, 5ms);
    }
    // Until the watcher has taken in every change made so far and posted
    // what it will post for them.
    bool WaitForQuiet() {
        return vftest::WaitUntil([&] { return m_watcher.Quiet(); }, 3s, 5ms);
    }
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    ui::HWND const kTarget = reinterpret_cast<ui::HWND>(0x4242);
    std::string m_dir;
    ui::DeviceChangeWatcher m_watcher;
};

TEST_F(WatcherTest, ABurstOfChangesIsOneMessage) {
    ASSERT_TRUE(m_watcher.Start(kTarget, {m_dir}));
    for (int i = 0; i < 5; ++i) Touch(m_dir + "/tty" + std::to_string(i));
    std::filesystem::remove(m_dir + "/tty0");
    ASSERT_TRUE(WaitForPosted(1));
    ASSERT_TRUE(WaitForQuiet());
    EXPECT_EQ(m_watcher.Posted(), 1);
    EXPECT_EQ(Drain(), 1);
    // A later change is news again.
    ASSERT_EQ(::symlink("/dev/null", (m_dir + "/com3").c_str()), 0);
    ASSERT_TRUE(WaitForPosted(2));
    EXPECT_EQ(Drain(), 1);
}

TEST_F(WatcherTest, NothingChangesNothingIsPostedAndStopEndsItAtOnce) {
    Touch(m_dir + "/already-there");
    ASSERT_TRUE(m_watcher.Start(kTarget, {m_dir}));
    ASSERT_TRUE(WaitForQuiet());
    EXPECT_EQ(m_watcher.Posted(), 0);
    const auto before = std::chrono::steady_clock::now();
    m_watcher.Stop();
    EXPECT_FALSE(m_watcher.IsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "Stop must wake the worker";
    // Stopped: changes are nobody's business (no worker is left to post).
    Touch(m_dir + "/later");
    EXPECT_EQ(m_watcher.Posted(), 0);
    EXPECT_EQ(Drain(), 0);
    EXPECT_FALSE(m_watcher.Start(kTarget, {})) << "nothing to watch";
}

TEST_F(WatcherTest, AFolderThatAppearsLaterIsWatchedOnceItExists) {
    // The user's port folder before the first link: watched from its parent.
    const std::string ports = m_dir + "/config/velkor-flash/ports";
    ASSERT_TRUE(m_watcher.Start(kTarget, {ports}));
    std::filesystem::create_directories(ports);
    ASSERT_TRUE(WaitForPosted(1));
    ASSERT_TRUE(WaitForQuiet());
    const int afterFolders = m_watcher.Posted();
    ASSERT_EQ(::symlink("/dev/null", (ports + "/com1").c_str()), 0);
    ASSERT_TRUE(WaitForPosted(afterFolders + 1)) << "a link in the new folder is seen";
    // The folder goes, and comes back: still watched.
    std::filesystem::remove_all(m_dir + "/config");
    ASSERT_TRUE(WaitForPosted(afterFolders + 2));
    ASSERT_TRUE(WaitForQuiet());
    const int afterRemoval = m_watcher.Posted();
    std::filesystem::create_directories(ports);
    ASSERT_TRUE(WaitForPosted(afterRemoval + 1));
    ASSERT_TRUE(WaitForQuiet());
    const int afterCreation = m_watcher.Posted();
    ASSERT_EQ(::symlink("/dev/null", (ports + "/com2").c_str()), 0);
    EXPECT_TRUE(WaitForPosted(afterCreation + 1));
}

// --- The port page ------------------------------------------------------------

class PortList : public GuiWizardTest {
protected:
    std::vector<std::string> Rows() const {
        ui::Control* list = PageControl(kPort, res::IDC_PORT_LIST);
        return list ? list->Items() : std::vector<std::string>();
    }
    int RowOf(const std::string& label) const {
        const std::vector<std::string> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(label + "\t", 0) == 0) return static_cast<int>(i);
        return -1;
    }
    std::string DeviceLine() const {
        ui::Control* c = PageControl(kPort, res::IDC_PORT_DEVICE);
        return c ? c->Text() : std::string();
    }
    std::string PortBox() const {
        ui::Control* c = PageControl(kPort, res::IDC_PORT_EDIT);
        return c ? c->Text() : std::string();
    }
    ui::qt::RowListView* ListWidget() const {
        return dynamic_cast<ui::qt::RowListView*>(PageWidget(kPort, res::IDC_PORT_LIST));
    }
};

TEST_F(PortList, FollowsDevicesThatComeAndGoAndARowChoosesItsNumber) {
    Device::Options options = DeviceOptions();
    options.com = 7;
    std::string slave;
    const std::string plugged =
        "Just plugged in, so the wizard chose it; choose another port if "
        "this is not the VELKOR's adapter.";

    Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [] { Key(Qt::Key_Return); });
    Then(
        "the port page", [this] { return OnPage(kPort); },
        [&, this] {
            EXPECT_EQ(RowOf("COM7"), -1);
            EXPECT_EQ(PortBox(), "1");
            // The device is plugged in while the page is shown.
            StartDevice(options);
            slave = m_device->SlavePath();
        });
    Then(
        "COM7 appears in the list, chosen", [this] { return RowOf("COM7") >= 0; },
        [&, this] {
            const int row = RowOf("COM7");
            // Marked in the row, with its description, and chosen for the user.
            EXPECT_EQ(Rows()[static_cast<size_t>(row)], "COM7\t" + slave +
                                                            "\t[just plugged in] pseudo-terminal, "
                                                            "by link " +
                                                            PortDir() + "/com7");
            EXPECT_EQ(PortBox(), "7");
            EXPECT_EQ(DeviceLine(), "COM7 opens " + slave + ": pseudo-terminal, by link " +
                                        PortDir() + "/com7\n" + plugged);
            ui::qt::RowListView* list = ListWidget();
            ASSERT_NE(list, nullptr);
            ASSERT_GT(list->topLevelItemCount(), row);
            EXPECT_EQ(list->CurrentRow(), row);
            EXPECT_EQ(list->topLevelItem(row)->text(0), QStringLiteral("COM7"));
            EXPECT_EQ(list->topLevelItem(row)->text(1), QString::fromStdString(slave));
            EXPECT_TRUE(list->topLevelItem(row)->text(2).startsWith(
                QStringLiteral("[just plugged in] pseudo-terminal")));
            // Another number typed: the row is no longer the choice...
            TypeInto(res::IDC_PORT_EDIT, "3");
        });
    Then(
        "the row is not chosen any more",
        [this] { return PortBox() == "3" && ListWidget()->CurrentRow() == -1; },
        [&, this] {
            const int row = RowOf("COM7");
            ui::qt::RowListView* list = ListWidget();
            // ... until it is chosen with the keyboard: Tab to the list,
            // Home, Down to it.
            ASSERT_TRUE(TabTo(list));
            Key(Qt::Key_Home);
            for (int i = 0; i < row; ++i) Key(Qt::Key_Down);
            EXPECT_EQ(list->CurrentRow(), row);
        });
    Then(
        "the number follows the row", [this] { return PortBox() == "7"; },
        [&, this] {
            EXPECT_EQ(DeviceLine(), "COM7 opens " + slave + ": pseudo-terminal, by link " +
                                        PortDir() + "/com7\n" + plugged);
            // Unplugged again.
            m_device.reset();
        });
    Then(
        "COM7 leaves the list", [this] { return RowOf("COM7") < 0; },
        [this] {
            EXPECT_EQ(DeviceLine(), "COM7: no serial device has this number.");
            EXPECT_EQ(ListWidget()->CurrentRow(), -1) << "no row for the number in the box";
            Key(Qt::Key_N, Qt::AltModifier);
        });
    Then(
        "Next cannot open it", [this] { return MessageBoxUp(); },
        [this] {
            // The reason, under the list, in the window as in the model.
            auto* label = qobject_cast<QLabel*>(PageWidget(kPort, res::IDC_PORT_DEVICE));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->isVisible());
            EXPECT_FALSE(DeviceLine().empty());
            EXPECT_EQ(label->text(), QString::fromStdString(DeviceLine())
                                         .replace(QLatin1String("\r\n"), QLatin1String("\n")));
            EXPECT_NE(DeviceLine().find("COM7"), std::string::npos) << DeviceLine();
            QWidget* list = ListWidget();
            EXPECT_GE(label->geometry().top(), list->geometry().bottom());
            Key(Qt::Key_Return);
        });
    Then(
        "back on the port page", [this] { return OnPage(kPort) && !MessageBoxUp(); },
        [] { Key(Qt::Key_Escape); });

    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(TimedOut());
}

}  // namespace
}  // namespace guiwizard
