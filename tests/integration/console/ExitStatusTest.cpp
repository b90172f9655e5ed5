// The exit status of every way a run can end: part of the command line's
// contract (man page, README), so scripts can rely on each number. The end
// states that take minutes on a real line (no contact: 180 s; a silent end:
// 45 s) are pinned here; the batch tests run the others end to end.
#include <gtest/gtest.h>

#include "app/CWizardApp.h"
#include "platform/ui/Win.h"
#include "state/FlashOutcome.h"

namespace {

struct Row {
    FlashOutcome outcome;
    intptr_t sheetResult;
    bool cancelledByUser;
    int status;
};

TEST(ExitStatus, EachOutcomeHasItsOwnStatusAndOnlyAConfirmedFlashIsZero) {
    constexpr Row rows[] = {
        // The outcome decides, however the sheet was closed after it.
        {.outcome = FlashOutcome::kFlashed,
         .sheetResult = ui::ID_WIZFINISH,
         .cancelledByUser = false,
         .status = 0},
        {.outcome = FlashOutcome::kFlashed,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = true,
         .status = 0},
        {.outcome = FlashOutcome::kNotConfirmed,
         .sheetResult = ui::ID_WIZFINISH,
         .cancelledByUser = false,
         .status = 3},
        {.outcome = FlashOutcome::kDeviceError,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = true,
         .status = 4},
        {.outcome = FlashOutcome::kNoContact,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = true,
         .status = 5},
        {.outcome = FlashOutcome::kCommFailure,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = false,
         .status = 6},
        {.outcome = FlashOutcome::kStopped,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = true,
         .status = 7},
        {.outcome = FlashOutcome::kFileRejected,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = false,
         .status = 8},
        // No outcome: the user's Cancel, or the program's own (a --yes run
        // that cannot leave a page), or an end that is neither.
        {.outcome = FlashOutcome::kNotStarted,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = true,
         .status = 7},
        {.outcome = FlashOutcome::kNotStarted,
         .sheetResult = ui::IDCANCEL,
         .cancelledByUser = false,
         .status = 1},
        {.outcome = FlashOutcome::kNotStarted,
         .sheetResult = -1,
         .cancelledByUser = false,
         .status = 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CWizardApp::ExitStatus(row.outcome, row.sheetResult, row.cancelledByUser),
                  row.status)
            << "outcome " << static_cast<int>(row.outcome) << ", sheet " << row.sheetResult
            << (row.cancelledByUser ? ", the user's Cancel" : "");
    }
}

}  // namespace
