// velkor-make-sample: writes the demo's firmware file (Intel HEX).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

const char kUsage[] =
    "usage: velkor-make-sample --out FILE [--size BYTES] [--base ADDRESS] [--seed N]\n"
    "Writes a sample firmware image as Intel HEX: 16-byte data records, extended\n"
    "linear address records where needed, the end record. The same options give\n"
    "the same file, byte for byte.\n"
    "  --size BYTES     bytes of data (default 32768)\n"
    "  --base ADDRESS   load address of the first byte (default 0; 0x... for hex)\n"
    "  --seed N         seed of the filler bytes\n";

// Base 0 lets strtoull choose by prefix: "32" is 32, "0x20" is 32 and "040" is 32 too. *value is
// written only on success, so a refused option leaves the default alone.
bool Number(const char* text, unsigned long long max, unsigned long long* value) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    // end == text means no digits, and *end catches trailing text such as "12k". The minus needs
    // its own test: strtoull wraps "-18446744073709551615" round to 1 without an error, which the
    // limit would let through.
    if (errno != 0 || end == text || *end != '\0' || v > max || text[0] == '-') {
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    unsigned long long size = velkor::sim::SampleFirmware::kDefaultSize;
    unsigned long long base = 0;
    unsigned long long seed = velkor::sim::SampleFirmware::kDefaultSeed;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Comes before the option's name is looked at, so an unknown option in last place is also
        // reported as lacking a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "velkor-make-sample: %s needs a value\n%s", arg.c_str(), kUsage);
            return 2;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--out") {
            out = value;
        } else if (arg == "--size") {
            ok = Number(value, 16ull << 20, &size);
        } else if (arg == "--base") {
            ok = Number(value, 0xffffffffull, &base);
        } else if (arg == "--seed") {
            ok = Number(value, 0xffffffffull, &seed);
        } else {
            std::fprintf(stderr, "velkor-make-sample: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "velkor-make-sample: bad value for %s: %s\n", arg.c_str(), value);
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "velkor-make-sample: --out is needed\n%s", kUsage);
        return 2;
    }
    // Both are at most 32-bit sized values in 64-bit variables, so the sum cannot wrap. Base
    // 0xffff0000 with 65536 bytes ends exactly at 4 GiB and passes; one byte more is refused.
    if (base + size > 0x100000000ull) {
        std::fprintf(stderr, "velkor-make-sample: the image does not fit below 4 GiB\n");
        return 2;
    }
    const std::string text = velkor::sim::IntelHex::Encode(
        velkor::sim::SampleFirmware::Image(size, static_cast<uint32_t>(seed)),
        static_cast<uint32_t>(base));
    // Written beside the target and renamed over it, so a build that stops
    // half-way never leaves half a file that looks finished.
    const std::string temp = out + ".tmp";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing here brings out errors of buffered data; left to the destructor they would go
        // unnoticed and the bad file would be renamed into place.
        if (!file.flush()) {
            std::fprintf(stderr, "velkor-make-sample: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "velkor-make-sample: cannot write %s: %s\n", out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
