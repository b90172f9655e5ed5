// The flash page's received characters that the response matcher has not
// looked at yet: first in, first out, no fixed capacity. Only the interface
// thread touches it, so it takes no lock.
#pragma once

#include <cstdint>
#include <deque>

class CharQueue {
public:
    // Adds the bytes at the tail, in order; a count of 0 or less adds nothing.
    void Append(const uint8_t* bytes, int32_t count);
    // Puts bytes back before the oldest, in order: they are read first.
    void PushFront(const uint8_t* bytes, int32_t count);
    // The oldest byte, removed; 0 when the queue is empty.
    uint8_t Pop();
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(m_bytes.size()); }

private:
    std::deque<uint8_t> m_bytes;
};
