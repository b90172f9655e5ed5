/*
 * Resets and inspects the shared queue state under its mutex; a restart leaves the list of sent
 * messages as it is.
 */
#include "tests/support/ui/QueueTestHooks.h"

#include <mutex>

#include "platform/ui/MessageQueueState.h"

namespace ui {

void RestartQueueForTesting() {
    queue_detail::Queue& q = queue_detail::State();
    std::lock_guard lock(q.mutex);
    q.shutdown = false;
    q.quit = false;
    q.posted.clear();
}

bool HasPendingSendForTest() {
    queue_detail::Queue& q = queue_detail::State();
    std::lock_guard lock(q.mutex);
    return !q.sent.empty();
}

}  // namespace ui
