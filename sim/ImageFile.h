// The file the received image is also written to, for a look at what the
// device was given after the run. A write that fails closes it: the flash
// goes on in memory, and the failure is the device's to log once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkor::sim {

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile() { Close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // An empty path keeps the image in memory only. False, with the errno
    // in `error`, when the file cannot be created.
    bool Open(const std::string& path, int* error);
    void Close();
    // Back to an empty file for a new flash; false, errno in `error`, when it
    // cannot be emptied (the file stays open).
    bool Empty(int* error);
    // False, errno in `error`, when a write failed; the file is closed then.
    bool Append(const uint8_t* data, size_t n, int* error);

private:
    int m_fd = -1;
};

}  // namespace velkor::sim
