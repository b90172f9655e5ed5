// The echo filter on any bytes: the input's first bytes choose pieces the
// wizard sends (cut from the input itself, so the line can echo them), the
// rest is what the line gives back, cut into reads by the input and fed at
// times it chooses. Whatever comes, the filter's output is the line's bytes
// less the echo it took out, in their order: never a byte that did not
// come, never one twice, never one moved; and with nothing sent, all of it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/EchoFilter.h"

namespace {

bool IsSubsequence(const std::string& part, const std::string& whole) {
    size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    EchoFilter filter;
    filter.SetBaud(data[0] & 1 ? 38400 : 19200);
    const size_t sent = std::min<size_t>(data[1] * 8u, size);
    const size_t pieces = data[2] % 4;
    const std::string body(reinterpret_cast<const char*>(data) + 3, size - 3);
    int64_t now = 1000;
    for (size_t p = 0; p < pieces && sent > 0; ++p) {
        const size_t from = (p * sent) / pieces;
        const size_t to = ((p + 1) * sent) / pieces;
        if (to > from && to <= body.size())
            filter.Sent(reinterpret_cast<const uint8_t*>(body.data()) + from, to - from, now);
        now += 300;
    }
    std::string received, device;
    for (size_t at = 0; at < body.size();) {
        const uint8_t step = static_cast<uint8_t>(body[at]);
        const size_t n = std::min<size_t>(1 + step % 24, body.size() - at);
        const std::string read = body.substr(at, n);
        received += read;
        now += step % 5 == 0 ? 60 : step % 3;
        filter.Feed(reinterpret_cast<const uint8_t*>(read.data()), read.size(), now, &device);
        filter.Release(now, false, &device);
        at += n;
    }
    filter.Release(now + 100'000, true, &device);
    if (filter.Held() != 0) std::abort();
    if (device.size() + filter.EchoedBytes() != received.size()) std::abort();
    if (!IsSubsequence(device, received)) std::abort();
    if (pieces == 0 && device != received) std::abort();
    return 0;
}
