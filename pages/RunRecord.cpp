/*
 * Links the session to the image's digest and unhooks g_run at the end.
 */
#include "pages/RunRecord.h"

#include <utility>

#include "state/Globals.h"

RunRecord::RunRecord(RunOptions runOptions) : options(std::move(runOptions)) {
    session.ReadDigestFrom(&image);
}

RunRecord::~RunRecord() {
    // A newer record named by g_run stays named.
    if (g_run == this) g_run = nullptr;
}
