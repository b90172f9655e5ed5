// The first-in-first-out queue of received blocks between the reader and the
// dispatcher (g_blockQueue).
//
// Principles of operation:
//  - Each entry holds its own copy of a block: copied in at the tail, copied
//    out of the head. No storage is obtained per entry: entries come from
//    chunks of kChunkEntries, a removed entry's place goes to a free list and
//    is taken by the next append.
//  - When a removal leaves the queue empty every chunk is given back; the
//    next append obtains a new one. A queue that filled up during a burst
//    therefore holds nothing once the page has caught up.
//  - The queue takes no lock of its own: g_blockQueue is used only under
//    g_blockQueueLock (receive/CSerialThread.h says who holds it when).
#pragma once

#include <cstdint>

#include "receive/ReceiveBlock.h"

class BlockQueue {
public:
    static constexpr int kChunkEntries = 10;

    BlockQueue() = default;
    ~BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Copies the block in at the tail. False, with nothing queued, when no
    // storage could be obtained for it.
    bool Append(const ReceiveBlock& block);
    int32_t Count() const { return m_count; }
    // Copies the oldest block out whole; false when the queue is empty.
    bool CopyHead(ReceiveBlock* out) const;
    // Drops the oldest entry; gives all storage back when it was the last.
    void RemoveHead();

    // Chunks held right now (for tests and the benchmark's figures).
    int ChunkCount() const { return m_chunkCount; }

private:
    struct Entry {
        Entry* next;
        ReceiveBlock block;
    };
    struct Chunk {
        Chunk* next;
        Entry entries[kChunkEntries];
    };

    void ReleaseAll();

    Chunk* m_chunks = nullptr;
    Entry* m_free = nullptr;
    Entry* m_head = nullptr;
    Entry* m_tail = nullptr;
    int32_t m_count = 0;
    int m_chunkCount = 0;
};
