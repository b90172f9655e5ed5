#include "tests/support/ui/TestBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"

namespace ui {

TestBackend::TestBackend() : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TestBackend::~TestBackend() {
    if (m_eventFd >= 0) ::close(m_eventFd);
}

void TestBackend::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_eventFd, &one, sizeof one);
}

void TestBackend::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    Wake();
}

void TestBackend::Script(std::vector<std::function<void()>> steps) {
    auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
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
        if (includeInput && !m_posted.empty()) return;
    }
    ++waits;
    pollfd p{m_eventFd, POLLIN, 0};
    int timeout = realMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(realMs, 1 << 30));
    if (::poll(&p, 1, timeout) > 0) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(m_eventFd, &v, sizeof v);
    }
}

void TestBackend::WindowCreated(Window& w) {
    if (w.Role() == WindowRole::MessageBox) {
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

void TestBackend::ShowHelp(int contextId, const std::string& /*title*/) { helpTopics.push_back(contextId); }

Window* TestBackend::OpenMessageBox() const { return m_boxes.empty() ? nullptr : m_boxes.back(); }

void TestBackend::Click(Window* w, int id) {
    if (Control* c = GetDlgItem(w, id)) c->UserClick();
}

void TestBackend::Type(Window* w, int id, const std::string& text) {
    if (Control* c = GetDlgItem(w, id)) c->UserSetText(text);
}

}  // namespace ui
