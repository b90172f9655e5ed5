/*
 * Stamps calls that process events without input before passing them on, and records each new text
 * of the status control.
 */
#include "SessionBackend.h"

#include "res/Resources.h"

void SessionBackend::ProcessEvents(bool includeInput) {
    if (!includeInput) lastPause = Clock::now();
    TestBackend::ProcessEvents(includeInput);
}

void SessionBackend::WindowChanged(ui::Window& w, ui::Change what) {
    if (what == ui::Change::kText && w.Role() == ui::WindowRole::kControl &&
        w.Id() == res::IDC_STATUS)
        status.push_back(Stamp{Clock::now(), w.Text()});
}
