/*
 * Holds the run's options in one function-local static; SetRunOptions replaces them whole.
 */
#include "app/RunOptions.h"

namespace {
RunOptions& Options() {
    static RunOptions options;
    return options;
}
}  // namespace

const RunOptions& GetRunOptions() { return Options(); }

void SetRunOptions(const RunOptions& options) { Options() = options; }
