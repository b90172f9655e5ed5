#include "platform/ui/console/UnattendedPolicy.h"

#include "platform/ui/Win.h"

namespace ui::console {

UnattendedAct UnattendedPolicy::UnderYes(const UnattendedMoment& m) {
    using Kind = UnattendedAct::Kind;
    if (m.fileDialog) return {Kind::kCancelFileDialog};
    if (m.box) return {Kind::kBoxDefault};
    if (!m.onPage) return {};
    int finish = -1, next = -1;
    for (size_t i = 0; i < m.keys.size(); ++i) {
        if (!m.keys[i].available || m.keys[i].about) continue;
        if (m.keys[i].id == ID_WIZFINISH) finish = static_cast<int>(i);
        if (m.keys[i].id == ID_WIZNEXT) next = static_cast<int>(i);
    }
    if (finish >= 0) return {Kind::kPress, finish};
    // Next was pressed here and the page stayed: pressing it again would go
    // round for ever.
    if (next >= 0 && !m.nextPressedHere) return {Kind::kPress, next};
    return {Kind::kGiveUp};
}

UnattendedAct UnattendedPolicy::AfterInputEnded(const UnattendedMoment& m) {
    using Kind = UnattendedAct::Kind;
    if (m.fileDialog) return {Kind::kCancelFileDialog};
    if (m.box && !m.boxAnswered) return {Kind::kBoxDefault};
    return {};
}

bool UnattendedPolicy::EndOfInputCancelsNow(const UnattendedMoment& m) {
    // Never in the middle of the work with the device: at the next point
    // where the wizard waits for the user (a box, or the work's end).
    return !m.working || m.box || m.fileDialog;
}

}  // namespace ui::console
