/*
 * Keeps one flash outcome for the whole program, kNotStarted until set.
 */
#include "app/FlashOutcome.h"

namespace {
FlashOutcome g_outcome = FlashOutcome::kNotStarted;
}

FlashOutcome GetFlashOutcome() { return g_outcome; }

void SetFlashOutcome(FlashOutcome outcome) { g_outcome = outcome; }
