// A file opened by name for reading, after the platform's file object: one
// object, only its open state changes; closing a closed file does nothing.
//
// Opening refuses anything that is not a regular file (a directory, a FIFO,
// a device): the name is opened non-blocking so that a FIFO with no writer
// cannot hang the caller, then checked with fstat before it is used. Files
// longer than 2^31 - 1 bytes are refused too, since callers keep the length
// in a 32-bit signed count.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class CFile {
public:
    enum OpenFlags : unsigned { modeRead = 0 };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const std::string& name, unsigned flags);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // -1 when closed.
    int64_t GetLength() const;
    // Bytes read (0 at the end), or -1 on a read error.
    int Read(void* buffer, unsigned count);
    // Back to the first byte: the next Read starts there again.
    bool SeekToBegin();
    // Bytes read at offset, without moving the position Read goes on from
    // (0 at the end, -1 on an error). Safe beside Read on another object
    // that shares the file (Duplicate).
    int ReadAt(int64_t offset, void* buffer, unsigned count);
    // Makes this closed object a second handle on the file `other` has open:
    // the same file even if its name is renamed or replaced meanwhile, open
    // until this object is closed, whatever happens to `other`. It shares
    // the position with `other`, so read it with ReadAt only.
    bool Duplicate(const CFile& other);
    // The system's words for the last failed Read, ReadAt or SeekToBegin.
    const std::string& LastErrorText() const { return m_lastError; }
    const std::string& GetFilePath() const { return m_path; }

private:
    void NoteError(int error);

    int m_fd = -1;
    std::string m_path;
    std::string m_lastError;
};

}  // namespace platform
