/*
 * Collects one session's device bytes and notes in the order they came, in memory at first and
 * past kMemoryBytes in a temporary file, and writes them out between a header and the closing
 * text. AppendDevice and AppendNote both go through Store, which also hands each piece to the
 * follower. WriteTo gives out the header, the spool, the memory and the closing text, in that
 * order, and Text is WriteTo into a string. Begin drops the session before; Close fixes the header
 * until the next Begin or Close.
 */
#include "pages/SessionRecord.h"

#include <algorithm>
#include <vector>

#include "pages/FirmwareImage.h"
#include "res/Resources.h"

SessionRecord::~SessionRecord() { Drop(); }

void SessionRecord::Drop() {
    if (m_spool) std::fclose(m_spool);
    m_spool = nullptr;
    m_spooled = 0;
    m_spoolFailed = false;
    // The swap gives the memory back; clear() may keep the capacity.
    std::string().swap(m_memory);
    m_deviceBytes = 0;
    m_lastByte = -1;
    m_closing.clear();
    m_jumperAfterBytes = -1;
    m_jumperFileBytes = -1;
    m_outcome = FlashOutcome::kNotStarted;
}

void SessionRecord::Begin(Facts facts) {
    Drop();
    // Drop leaves this alone. Were it kept, the Header() call below would give the follower the
    // header of the session before.
    m_closedHeader.clear();
    m_facts = std::move(facts);
    m_begun = true;
    if (m_follower.begun) m_follower.begun(Header());
}

void SessionRecord::AppendDevice(const uint8_t* bytes, size_t count) {
    // Store reads the last byte of what it gets, so an empty piece must not reach it.
    if (!bytes || count == 0) return;
    Store(reinterpret_cast<const char*>(bytes), count);
    m_deviceBytes += count;
}

void SessionRecord::AppendNote(const std::string& text) {
    if (!text.empty()) Store(text.data(), text.size());
}

void SessionRecord::Store(const char* text, size_t count) {
    // After a failure the spool is not tried again, and the session goes on in memory.
    if (!m_spool && !m_spoolFailed && m_memory.size() + count > kMemoryBytes) {
        // Past what memory keeps: from now on the spool holds everything.
        m_spool = std::tmpfile();
        if (m_spool &&
            std::fwrite(m_memory.data(), 1, m_memory.size(), m_spool) != m_memory.size()) {
            std::fclose(m_spool);
            m_spool = nullptr;
        }
        m_spoolFailed = m_spool == nullptr;
        m_spooled = m_spool ? m_memory.size() : 0;
        // Released only once the copy is complete; after a failed copy memory still holds
        // everything.
        if (m_spool) std::string().swap(m_memory);
    }
    size_t spooled = 0;
    if (m_spool && !m_spoolFailed) {
        spooled = std::fwrite(text, 1, count, m_spool);
        m_spooled += spooled;
        // A full disk: the spool keeps what it took, memory the rest, in
        // order behind it.
        if (spooled != count) m_spoolFailed = true;
    }
    // If the spool took 60 of 100 bytes, the other 40 go here, and so does all that follows. The
    // spool is then the older part and memory the newer, which is the order WriteTo relies on.
    if (!m_spool || m_spoolFailed) m_memory.append(text + spooled, count - spooled);
    // As an unsigned char the byte is 0 to 255 and cannot be mistaken for the -1 that stands for
    // no byte yet.
    m_lastByte = static_cast<unsigned char>(text[count - 1]);
    if (m_follower.stored) m_follower.stored(text, count);
}

std::string SessionRecord::Visible(const std::string& text) {
    std::string out;
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Doubled, so that a backslash and an n in a file name cannot be read as a line break.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0xc2 && c <= 0xf4) {
            // A whole UTF-8 sequence is shown as it is (a name in any script).
            const size_t n = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
            // The lead byte gives the length: 0xe2 asks for 3 bytes. With only 2 left the sequence
            // is not whole, so this byte alone becomes \xe2 and the next one is looked at afresh.
            bool whole = i + n <= text.size();
            for (size_t k = 1; whole && k < n; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
            if (whole) {
                out.append(text, i, n);
                i += n - 1;
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void SessionRecord::Close(int64_t digestWaitMs) {
    // Header returns a closed header unchanged, so without this a second Close would keep the
    // first one's text.
    m_closedHeader.clear();
    m_closedHeader = Header(digestWaitMs);
}

std::string SessionRecord::Header(int64_t digestWaitMs) const {
    if (!m_closedHeader.empty()) return m_closedHeader;
    const Facts& f = m_facts;
    if (m_image && digestWaitMs > 0) m_image->WaitForDigest(digestWaitMs);
    std::string header =
        std::string("velkor-flash ") + res::kProgramVersion + ", firmware update log\n";
    header += "Port:          " + Visible(f.portLine) + "\n";
    header += "Speed:         " + std::to_string(f.baud) + " baud\n";
    header +=
        "Firmware file: " + (f.filePath.empty() ? std::string("(none)") : Visible(f.filePath)) +
        "\n";
    header +=
        "File size:     " +
        (f.fileLength < 0 ? std::string("unknown") : std::to_string(f.fileLength) + " bytes") +
        "\n";
    header += std::string(FirmwareImage::kDigestLabel) +
              (m_image ? m_image->DigestText() : std::string("unknown (no file)")) + "\n";
    // Added as it is, not through Visible, so the notes must bring their own line ends.
    header += f.notes;
    header += kOutputLine;
    return header;
}

bool SessionRecord::WriteTo(const Sink& sink, int64_t digestWaitMs) const {
    const std::string header = Header(digestWaitMs);
    if (!sink(header.data(), header.size())) return false;
    if (m_spool) {
        // Counted, not asked of the stream: a long session outgrows a long.
        std::fflush(m_spool);
        // C wants a flush or a new position between writing and reading one stream. The fseek
        // behind the loop does this for the way back, and so stands before the return on failure.
        std::rewind(m_spool);
        std::vector<char> buffer(64 * 1024);
        bool ok = true;
        for (uint64_t done = 0; ok && done < m_spooled;) {
            const auto want =
                static_cast<size_t>(std::min<uint64_t>(m_spooled - done, buffer.size()));
            const size_t got = std::fread(buffer.data(), 1, want, m_spool);
            // A read of nothing counts as a failure; otherwise a spool shorter than m_spooled
            // would keep the loop running for ever.
            ok = got > 0 && sink(buffer.data(), got);
            done += got;
        }
        // Appending goes on at the end.
        std::fseek(m_spool, 0, SEEK_END);
        if (!ok) return false;
    }
    if (!m_memory.empty() && !sink(m_memory.data(), m_memory.size())) return false;
    return m_closing.empty() || sink(m_closing.data(), m_closing.size());
}

std::string SessionRecord::Text(int64_t digestWaitMs) const {
    std::string text;
    // This sink never refuses, so the text ends early only when the spool cannot be read back.
    WriteTo(
        [&text](const char* bytes, size_t count) {
            text.append(bytes, count);
            return true;
        },
        digestWaitMs);
    return text;
}
