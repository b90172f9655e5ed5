// The state behind MessageQueue.h. Besides MessageQueue.cpp only the test
// support includes it (tests/support/ui), to put a queue that was shut down
// back in service between two tests in one process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/Win.h"

namespace ui::queue_detail {

struct SentRequest {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable sentDone;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentRequest>> sent;
    bool quit = false;
    int quitCode = 0;
    bool shutdown = false;
    std::atomic<std::thread::id> owner{};
};

// The one queue of the process; never destroyed, since workers may still
// post at exit.
Queue& State();

}  // namespace ui::queue_detail
