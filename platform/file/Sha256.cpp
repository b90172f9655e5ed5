/*
 * Computes SHA-256 through OpenSSL's EVP interface and returns it as lower-case hex. Update may be
 * called any number of times before FinalHex, which ends the digest and readies the object for the
 * next one. OfBytes and OfFile run that sequence on a local object; OfFile feeds it 64 KiB at a
 * time, so memory use does not grow with the file.
 */
#include "platform/file/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    // ctx stays null if the allocation fails; Reset, Update and FinalHex each test for that.
    State() : ctx(EVP_MD_CTX_new()) { Reset(); }
    ~State() { EVP_MD_CTX_free(ctx); }
    void Reset() {
        if (ctx) EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
    if (m_state->ctx && size > 0) EVP_DigestUpdate(m_state->ctx, data, size);
}

std::string Sha256::FinalHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A length of 0 makes the loop below add nothing, so failure shows as an empty string instead
    // of 64 digits.
    if (!m_state->ctx || EVP_DigestFinal_ex(m_state->ctx, digest, &length) != 1) length = 0;
    m_state->Reset();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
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
    auto fail = [error](const char* what, int err) -> std::optional<std::string> {
        // An err of 0 means there is no system error to quote, so only the words of what are
        // given.
        if (error) *error = std::string(what) + (err ? std::string(": ") + std::strerror(err) : "");
        return std::nullopt;
    };
    // Opened as the firmware file is: non-blocking, so a FIFO put in its
    // place cannot hang the window, and only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("cannot open", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Kept before close, which may set errno itself.
        const int err = errno;
        ::close(fd);
        return fail("cannot examine", err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file", 0);
    }
    Sha256 h;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Only 0 means the end; a short read is hashed and the loop goes on. An empty file gets
        // here at once and yields the digest of no bytes.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail("read error", err);
        }
        h.Update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return h.FinalHex();
}

}  // namespace platform
