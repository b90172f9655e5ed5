// The flash page's received characters that the response matcher has not
// looked at yet: first in, first out, no fixed capacity. Only the interface
// thread touches it, so it takes no lock.
//
// The bytes live in one buffer with a read position, so taking a byte is an
// index step and a block is appended in one copy: the matcher reads tens of
// megabytes a second through it. The storage read so far is reused once it
// is at least half the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CharQueue {
public:
    // Adds the bytes at the tail, in order; a count of 0 or less adds nothing.
    void Append(const uint8_t* bytes, int32_t count);
    // Puts bytes back before the oldest, in order: they are read first.
    void PushFront(const uint8_t* bytes, int32_t count);
    // The oldest byte, removed; 0 when the queue is empty.
    uint8_t Pop() {
        if (m_read == m_bytes.size()) return 0;
        return m_bytes[m_read++];
    }
    void Clear();
    // Drops the oldest bytes but the last `count`.
    void KeepLast(int32_t count);
    // The queued bytes, oldest first, without taking them: Count() of them.
    const uint8_t* Front() const { return m_bytes.data() + m_read; }
    int32_t Count() const { return static_cast<int32_t>(m_bytes.size() - m_read); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;  // the oldest byte not yet taken
};
