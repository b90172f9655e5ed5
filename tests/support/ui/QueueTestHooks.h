// What tests do to the interface thread's queue that the wizard never does:
// put it back in service after ShutdownQueue, so the next test in the same
// process can post and send again, and look whether another thread waits in
// SendMessage right now.
#pragma once

namespace ui {

// Clears the shut-down and quit marks and drops every posted message.
void RestartQueueForTesting();
bool HasPendingSendForTest();

}  // namespace ui
