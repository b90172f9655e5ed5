#include "pages/CharQueue.h"

void CharQueue::Append(const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void CharQueue::PushFront(const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    m_bytes.insert(m_bytes.begin(), bytes, bytes + count);
}

uint8_t CharQueue::Pop() {
    if (m_bytes.empty()) return 0;
    const uint8_t c = m_bytes.front();
    m_bytes.pop_front();
    return c;
}

void CharQueue::Clear() {
    // A fresh deque gives the storage of a long burst back.
    std::deque<uint8_t>().swap(m_bytes);
}
