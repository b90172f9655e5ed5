/*
 * Plays both the front end and its user on a condition variable, with no window system. With input
 * allowed, ProcessEvents runs the posted functions, then can answer open message boxes, while
 * WaitForEvents gives the idle hook its turn and blocks only if the hook did nothing and nothing
 * is posted. One mutex guards the posted functions and the wake mark; the other records have no
 * lock and belong to the interface thread.
 */
#include "tests/support/ui/TestBackend.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"

namespace ui {

TestBackend::TestBackend() = default;

// A worker's last Wake (a digest job that finishes as the test ends) is over
// before the condition variable goes: Wake notifies under the lock, and this
// takes it.
TestBackend::~TestBackend() { std::lock_guard lock(m_mutex); }

void TestBackend::Wake() {
    std::lock_guard lock(m_mutex);
    m_woken = true;
    m_wakeCv.notify_all();
}

void TestBackend::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    // Wake locks the same non-recursive mutex, so the block above has to end first.
    Wake();
}

void TestBackend::Script(std::vector<std::function<void()>> steps) {
    auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
    // The index moves on before the step runs, so a step that waits in a loop of its own is
    // followed there by the next step, not by itself again.
    onIdle = [shared, index] {
        if (*index >= shared->size()) return false;
        (*shared)[(*index)++]();
        return true;
    };
}

void TestBackend::ProcessEvents(bool includeInput) {
    if (!includeInput) return;
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that the functions run unlocked and may call Post; what they post waits
        // for the next call.
        run.swap(m_posted);
    }
    for (auto& fn : run) fn();
    if (autoCloseMessageBoxes)
        for (Window* box : m_boxes) PostMessage(box->Handle(), WM_COMMAND, IDOK, 0);
}

void TestBackend::WaitForEvents(int64_t realMs, bool includeInput) {
    if (includeInput && onIdle && onIdle()) return;
    {
        std::lock_guard lock(m_mutex);
        // A wait without input can use up the wake of a Post and leave its function queued; this
        // keeps the next wait with input from sleeping over it.
        if (includeInput && !m_posted.empty()) return;
    }
    ++waits;
    std::unique_lock lock(m_mutex);
    if (realMs < 0)
        m_wakeCv.wait(lock, [this] { return m_woken; });
    else
        m_wakeCv.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(realMs, 1 << 30)),
                          [this] { return m_woken; });
    m_woken = false;
}

void TestBackend::WindowCreated(Window& w) {
    if (w.Role() == WindowRole::kMessageBox) {
        auto& box = static_cast<MessageBoxWindow&>(w);
        messageBoxes.push_back(box.Text());
        messageCaptions.push_back(box.Caption());
        m_boxes.push_back(&w);
    }
}

void TestBackend::WindowDestroyed(Window& w) { std::erase(m_boxes, &w); }

bool TestBackend::RunFileDialog(FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (fileDialogAnswer.empty()) return false;
    request.chosenPath = fileDialogAnswer;
    return true;
}

void TestBackend::ShowHelp(int contextId, const std::string& /*title*/) {
    helpTopics.push_back(contextId);
}

Window* TestBackend::OpenMessageBox() const { return m_boxes.empty() ? nullptr : m_boxes.back(); }

void TestBackend::Click(Window* w, int id) {
    if (Control* c = GetDlgItem(w, id)) c->UserClick();
}

void TestBackend::Type(Window* w, int id, const std::string& text) {
    if (Control* c = GetDlgItem(w, id)) c->UserSetText(text);
}

}  // namespace ui
