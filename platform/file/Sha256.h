// SHA-256 digests, for the flash log: which firmware file went to the
// device, in a form the user can compare with the one its maker published.
// The hashing itself is OpenSSL's (libcrypto's EVP interface); this class
// keeps that header out of the system's code.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object starts again.
    std::string FinalHex();

    // The digest of a regular file's contents, read by name. nullopt when it
    // cannot be opened or read (or is no regular file); *error then says why.
    static std::optional<std::string> OfFile(const std::string& path, std::string* error = nullptr);
    static std::string OfBytes(const void* data, size_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
