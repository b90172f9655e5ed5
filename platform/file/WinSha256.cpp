// Sha256 on Windows: the system's own hashing (CNG, bcrypt.dll), so the
// Windows build needs no OpenSSL.
#include <climits>
#include <vector>

#include "platform/file/CFile.h"
#include "platform/file/Sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace platform {

// A null hash marks a state that could not be set up: Update then skips its data and FinalHex
// returns an empty string.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() {
        if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
            algorithm = nullptr;
        Reset();
    }
    ~State() {
        // The hash goes before the provider it was created from.
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    // A CNG hash made without the reusable flag takes no more data once it is finished, so a new
    // one replaces it. The null buffer and zero size leave the allocation of the hash object to
    // CNG.
    void Reset() {
        if (hash) ::BCryptDestroyHash(hash);
        hash = nullptr;
        if (algorithm && ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0)
            hash = nullptr;
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
// Defined here because unique_ptr can delete State only where that type is complete.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (m_state->hash && size > 0) {
        // BCryptHashData counts in a ULONG, so larger input goes in pieces: 5 GiB becomes
        // 4294967295 bytes, then 1073741825.
        const ULONG n = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        ::BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes), n, 0);
        bytes += n;
        size -= n;
    }
}

std::string Sha256::FinalHex() {
    unsigned char digest[32];
    size_t length = 0;
    if (m_state->hash && ::BCryptFinishHash(m_state->hash, digest, sizeof digest, 0) == 0)
        length = sizeof digest;
    m_state->Reset();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0xA7 gives "a", then "7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string Sha256::OfBytes(const void* data, size_t size) {
    Sha256 h;
    h.Update(data, size);
    return h.FinalHex();
}

std::optional<std::string> Sha256::OfFile(const std::string& path, std::string* error) {
    // The firmware file's own rules: a regular file, opened as CFile opens it.
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        if (error) *error = "cannot open, or not a regular file";
        return std::nullopt;
    }
    Sha256 h;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        const int n = file.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            if (error) *error = "read error";
            return std::nullopt;
        }
        // Only the first n bytes are fresh; after a short read the rest of the buffer still holds
        // older data.
        h.Update(buffer.data(), static_cast<size_t>(n));
    }
    return h.FinalHex();
}

}  // namespace platform
