// What a front end (Qt window, text console, test driver) provides to the
// window layer. The layer owns the model and the message queue; the front end
// renders the model, turns the user's actions into model changes and posted
// commands, and blocks when asked to wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace ui {

struct FileDialogRequest {
    std::string defaultExtension;  // added to a name typed without one
    std::string initialName;
    // Pairs of description and pattern, first shown first.
    std::vector<std::pair<std::string, std::string>> filters;
    uint32_t flags = 0;
    std::string chosenPath;  // out: the full path, when confirmed
};

constexpr int kHelpStringBase = 2000;

class UiBackend {
public:
    virtual ~UiBackend() = default;

    // Handle the toolkit's pending events without blocking. With includeInput
    // false, the user's input (clicks, keys) is left waiting: the window keeps
    // painting but nothing the user does takes effect yet.
    virtual void ProcessEvents(bool includeInput) = 0;
    // Block until the toolkit has an event, Wake() is called, or realMs pass
    // (-1: no limit). Spurious returns are allowed; blocking must cost nothing.
    virtual void WaitForEvents(int64_t realMs, bool includeInput) = 0;
    // Thread-safe and cheap: makes a WaitForEvents in progress (or the next
    // one) return.
    virtual void Wake() = 0;

    // Model notifications, on the interface thread.
    virtual void WindowCreated(Window& /*w*/) {}
    virtual void WindowChanged(Window& /*w*/, Change /*what*/) {}
    virtual void WindowDestroyed(Window& /*w*/) {}

    // A modal file-open dialog. The front end may pump the window layer's
    // queue while it runs (RunModalLoop) so that sent messages still arrive.
    virtual bool RunFileDialog(FileDialogRequest& request) = 0;
    // The help display. contextId is the template id of the page in view (0
    // for the contents); the text is the string kHelpStringBase + contextId
    // (LoadString), falling back to kHelpStringBase; title is the page caption.
    virtual void ShowHelp(int contextId, const std::string& title) = 0;
};

// The front end in force; set once on the interface thread before any window
// is made. Not owned.
void SetBackend(UiBackend* backend);
UiBackend* GetBackend();

}  // namespace ui
