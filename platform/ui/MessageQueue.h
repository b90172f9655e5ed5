// The interface thread's message queue, with the platform's calling shape.
//
// Principles of operation:
//  - One interface thread (the one that called BindInterfaceThread) owns the
//    windows and their queue.
//  - PostMessage (any thread) appends to the queue and wakes the thread.
//  - SendMessage on the interface thread calls the window at once. From
//    another thread it queues the request and blocks until the interface
//    thread has handled it; the interface thread handles sent messages inside
//    every PeekMessage, GetMessage and wait it makes (modal loops and message
//    boxes included), never in the middle of other work. A handle that names
//    no live window, or a queue that has been shut down, answers 0 at once.
//  - Waiting never spins: every wait blocks in the front end until a message
//    or a toolkit event arrives, or the given clock deadline passes.
#pragma once

#include <cstdint>

#include "platform/ui/Win.h"

namespace ui {

void BindInterfaceThread();
bool IsInterfaceThread();
// Completes every pending and future SendMessage with 0, so workers blocked
// in SendMessage can end (the end of the process).
void ShutdownQueue();

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// hwnd, filters: ignored (any window of the thread, any message).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until a posted message; FALSE for WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
LRESULT DispatchMessage(const MSG* msg);

// Handles the sent messages that are waiting (interface thread).
void DeliverSentMessages();
// Blocks until a message (posted or sent) or a toolkit event arrives, or the
// process clock reaches deadlineMs (-1: no deadline). Returns at once when a
// message is already waiting.
void WaitMessageUntil(int64_t deadlineMs);
// The interface thread's pause: the window keeps painting, but neither the
// user's input nor any message is handled until the pause ends.
void Sleep(uint32_t ms);
// Runs a modal loop (GetMessage / DispatchMessage) until *done is true.
// Returns false when WM_QUIT ended it (the quit is posted again).
bool RunModalLoop(const bool* done);

}  // namespace ui
