/*
 * Sorts window changes into histories of status texts, device lines and button masks, and lets a
 * test's hooks act before the base backend waits.
 */
#include "RecordingBackend.h"

#include "platform/ui/CPropertySheet.h"
#include "res/Resources.h"

void RecordingBackend::WindowChanged(ui::Window& w, ui::Change what) {
    if (what == ui::Change::kText && w.Role() == ui::WindowRole::kControl &&
        w.Id() == res::IDC_STATUS) {
        m_status.push_back(StatusChange{Clock::now(), w.Text()});
        // The text is stored before the hook runs, so a test held there already finds it in the
        // history.
        if (onStatus) onStatus(m_status.back().text);
    } else if (what == ui::Change::kText && w.Role() == ui::WindowRole::kControl &&
               w.Id() == res::IDC_PORT_DEVICE) {
        m_portDevice.push_back(w.Text());
    } else if (what == ui::Change::kWizButtons && w.Role() == ui::WindowRole::kSheet) {
        if (auto* sheet = dynamic_cast<ui::CPropertySheet*>(ui::GetOwnerCWnd(&w)))
            m_masks.push_back(sheet->WizButtons());
    }
}

void RecordingBackend::WaitForEvents(int64_t realMs, bool includeInput) {
    if (includeInput && onIdle && onIdle()) return;
    // A negative time means a wait without a time-out.
    if (realMs < 0 && beforeBlock && beforeBlock(includeInput)) return;
    TestBackend::WaitForEvents(realMs, includeInput);
}

std::vector<std::string> RecordingBackend::StatusTextsOnly() const {
    std::vector<std::string> texts;
    for (const StatusChange& c : m_status) texts.push_back(c.text);
    return texts;
}

// Empties the base class's records too, but leaves the hooks set.
void RecordingBackend::Clear() {
    m_status.clear();
    m_masks.clear();
    m_portDevice.clear();
    messageBoxes.clear();
    messageCaptions.clear();
    fileDialogs.clear();
}
