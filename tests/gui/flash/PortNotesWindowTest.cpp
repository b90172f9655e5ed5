// The port page in its window on a made-up machine: the adapter without a
// port is a row of the list like the ports, and choosing it with the
// keyboard shows what to do under the list, without changing the number.
#include <stdlib.h>

#include <QLabel>

#include "FakeMachine.h"
#include "platform/ui/Control.h"
#include "platform/ui/qt/RowListView.h"
#include "res/Resources.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace guiwizard {
namespace {

// Plays an adapter with no port against the flash wizard, through a made-up device tree. SetUp
// plugs it in and points an environment variable at the tree's root before the wizard runs;
// TearDown takes the variable back. The test queues its steps with Then, each a condition to wait
// for and an action to take, and RunWizard plays them until Escape closes the wizard.
class PortNotesWindow : public GuiWizardTest {
protected:
    void SetUp() override {
        GuiWizardTest::SetUp();
        m_machine.Plug({"1-1", "1a86", "7523", "USB Serial", "", "", "usbfs", "", 5});
        // The 5 matches the last value given to Plug, so process 812 holds this very adapter's
        // node. That link is what lets the page name brltty and 812 in its advice.
        m_machine.Process(812, "brltty", {m_machine.UsbfsNode(5)});
        ::setenv("VELKOR_FLASH_SYSROOT", m_machine.Root().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELKOR_FLASH_SYSROOT");
        GuiWizardTest::TearDown();
    }
    std::string DeviceLine() const {
        ui::Control* c = PageControl(kPort, res::IDC_PORT_DEVICE);
        return c ? c->Text() : std::string();
    }
    vftest::FakeMachine m_machine;
};

TEST_F(PortNotesWindow, TheAdapterWithoutAPortIsARowAndItsAdviceShowsUnderTheList) {
    const std::string advice =
        "USB 1a86:7523 (CH340, USB Serial) is plugged in but has no port: brltty, the braille "
        "display service, has taken it (process 812).";
    ui::qt::RowListView* list = nullptr;
    Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [] { Key(Qt::Key_Return); });
    Then(
        "the port page's list",
        [&, this] {
            // Looked up again at each poll, since the page may not be built yet; the cast gives
            // null for a widget of another type, and the steps below use the pointer left here.
            list = dynamic_cast<ui::qt::RowListView*>(PageWidget(kPort, res::IDC_PORT_LIST));
            return OnPage(kPort) && list && list->topLevelItemCount() == 1;
        },
        [&] {
            EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("-"));
            EXPECT_EQ(list->topLevelItem(0)->text(1),
                      QStringLiteral("USB 1a86:7523 (CH340, USB Serial)"));
            EXPECT_EQ(list->topLevelItem(0)->text(2),
                      QStringLiteral("no port: taken by brltty (braille display service)"));
            ASSERT_TRUE(TabTo(list));
            Key(Qt::Key_Home);
        });
    // rfind with start 0 tests for a prefix, so more text may follow the advice.
    Then(
        "its advice under the list", [&, this] { return DeviceLine().rfind(advice, 0) == 0; },
        [&, this] {
            auto* label = qobject_cast<QLabel*>(PageWidget(kPort, res::IDC_PORT_DEVICE));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->isVisible());
            EXPECT_TRUE(label->text().startsWith(QString::fromStdString(advice)));
            auto* box = PageControl(kPort, res::IDC_PORT_EDIT);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Text(), "1");
            Key(Qt::Key_Escape);
        });
    EXPECT_EQ(RunWizard(), ui::IDCANCEL);
    ASSERT_FALSE(TimedOut());
}

}  // namespace
}  // namespace guiwizard
