#include "pages/CharQueue.h"

#include <algorithm>

void CharQueue::Append(const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    if (m_read == m_bytes.size()) {
        m_bytes.clear();
        m_read = 0;
    } else if (m_read >= m_bytes.size() / 2 && m_read >= 4096) {
        // With 5000 of 8000 bytes read, the 3000 unread move to the start.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_read));
        m_read = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void CharQueue::PushFront(const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    const auto n = static_cast<size_t>(count);
    if (m_read >= n) {
        m_read -= n;
        std::copy(bytes, bytes + n, m_bytes.begin() + static_cast<std::ptrdiff_t>(m_read));
        return;
    }
    // Without enough spent room the unread bytes shift up; m_read stays, now at the first returned
    // byte.
    m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_read), bytes, bytes + n);
}

void CharQueue::Clear() {
    // A fresh buffer gives the storage of a long burst back.
    std::vector<uint8_t>().swap(m_bytes);
    // A position left over would lie past the end of the emptied buffer.
    m_read = 0;
}

void CharQueue::KeepLast(int32_t count) {
    if (count < 0) count = 0;
    if (Count() <= count) return;
    m_read = m_bytes.size() - static_cast<size_t>(count);
    if (count == 0) Clear();
}
