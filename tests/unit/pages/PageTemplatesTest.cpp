// The pages' dialog templates as the resources register them: every control
// with an id of its own appears once (a second edit box bound to the same id
// is a page that shows one box and reads another).
#include <gtest/gtest.h>

#include <map>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Win.h"
#include "res/Resources.h"

namespace {

TEST(PageTemplates, EveryControlIdAppearsOnce) {
    res::RegisterResources();
    for (int id : {res::IDD_ABOUTBOX, res::IDD_WELCOME, res::IDD_COMMPORT, res::IDD_CHOOSEFILE,
                   res::IDD_INSTRUCTIONS, res::IDD_FLASHBIOS, res::IDD_FINISHED}) {
        const ui::DialogTemplate* t = ui::FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        std::map<int, int> seen;
        for (const ui::ControlTemplate& c : t->controls)
            if (c.id != ui::IDC_STATIC) ++seen[c.id];
        for (const auto& [control, count] : seen)
            EXPECT_EQ(count, 1) << "template " << id << ", control " << control;
    }
}

}  // namespace
