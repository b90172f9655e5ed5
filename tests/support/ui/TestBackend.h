// A front end without a display, for tests: it renders nothing, blocks on an
// eventfd when asked to wait, records message boxes, help requests and file
// dialogs, and lets a test act as the user (click, type) from the interface
// thread through an idle hook, or from another thread through Post().
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/UiBackend.h"

namespace ui {

class CPropertySheet;
class Control;

class TestBackend : public UiBackend {
public:
    TestBackend();
    ~TestBackend() override;

    void ProcessEvents(bool includeInput) override;
    void WaitForEvents(int64_t realMs, bool includeInput) override;
    void Wake() override;
    void WindowCreated(Window& w) override;
    void WindowDestroyed(Window& w) override;
    bool RunFileDialog(FileDialogRequest& request) override;
    void ShowHelp(int contextId, const std::string& title) override;

    // Runs on the interface thread whenever it would block (and when it
    // processes events with input allowed): the test's "user". Return true
    // when it did something.
    std::function<bool()> onIdle;
    // Sets onIdle to carry out these steps, one each time the interface
    // thread would block, in order; then it stops acting.
    void Script(std::vector<std::function<void()>> steps);
    // Runs fn on the interface thread at its next ProcessEvents that allows
    // input (thread-safe); the test's user acting from another thread.
    void Post(std::function<void()> fn);

    // What the user saw.
    std::vector<std::string> messageBoxes;     // texts, in order
    std::vector<std::string> messageCaptions;  // captions, in order
    std::vector<int> helpTopics;               // context ids
    std::vector<FileDialogRequest> fileDialogs;
    // Answer of the next file dialogs: a path, or empty for Cancel.
    std::string fileDialogAnswer;
    // Close every message box with OK as soon as it is shown (default on).
    bool autoCloseMessageBoxes = true;
    // How many times WaitForEvents blocked, for "does not spin" checks.
    uint64_t waits = 0;

    // The open message box, if any.
    Window* OpenMessageBox() const;
    // Acts as the user: clicks the control with this id in window w.
    static void Click(Window* w, int id);
    static void Type(Window* w, int id, const std::string& text);

private:
    // Wake() before a wait ends that wait at once, as a counter would.
    bool m_woken = false;
    std::condition_variable m_wakeCv;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
    std::vector<Window*> m_boxes;
};

}  // namespace ui
