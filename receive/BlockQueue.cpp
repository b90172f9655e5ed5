/*
 * Threads two linked lists through entries that live inside chunks: the queue from head to tail,
 * and the free places. Appending and removing only relink an entry from one list to the other, so
 * chunks can be deleted only all together.
 */
#include "receive/BlockQueue.h"

#include <new>

BlockQueue::~BlockQueue() { ReleaseAll(); }

bool BlockQueue::Append(const ReceiveBlock& block) {
    // With ten entries to a chunk, the eleventh block held at once obtains a second chunk.
    if (!m_free) {
        auto* chunk = new (std::nothrow) Chunk;
        if (!chunk) return false;
        chunk->next = m_chunks;
        m_chunks = chunk;
        ++m_chunkCount;
        // Hand the entries out in address order; it keeps a burst's blocks
        // next to each other.
        for (int i = kChunkEntries - 1; i >= 0; --i) {
            chunk->entries[i].next = m_free;
            m_free = &chunk->entries[i];
        }
    }
    Entry* e = m_free;
    m_free = e->next;
    e->next = nullptr;
    e->block = block;
    if (m_tail)
        m_tail->next = e;
    else
        m_head = e;
    m_tail = e;
    ++m_count;
    return true;
}

bool BlockQueue::CopyHead(ReceiveBlock* out) const {
    if (!m_head || !out) return false;
    *out = m_head->block;
    return true;
}

void BlockQueue::RemoveHead() {
    if (!m_head) return;
    Entry* e = m_head;
    m_head = e->next;
    if (!m_head) m_tail = nullptr;
    e->next = m_free;
    m_free = e;
    if (--m_count == 0) ReleaseAll();
}

void BlockQueue::ReleaseAll() {
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        delete m_chunks;
        m_chunks = next;
    }
    m_chunkCount = 0;
    // These pointed into the deleted chunks; the null m_free makes the next Append obtain a new
    // one.
    m_free = m_head = m_tail = nullptr;
    m_count = 0;
}
