/*
 * Backs the abstract port with what is shared across the process: a table of open counters and the
 * presenter that shows the fatal stop. A port type's open checks OpenCountFree and then calls
 * ClaimOpenCount, and the destructor uses the remembered index to undo that claim. The defaults
 * from Idle to DumpSettings each pass their own number to ComLinkLibraryStop, which formats the
 * text, calls the current presenter and exits.
 */
#include "CPP_ALL/COMLINK/ComLink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

uint16_t g_openCount[kOpenCountPorts] = {};

// Position carries the meaning: entry n names the bits that Field(n) reads. Entry 9, code 17, sits
// in byte 9 / 4 = 2 at shift 2 * (9 % 4) = 2.
const int LineStatus::kFieldCodes[16] = {
    LC_DTR,
    LC_RTS,
    LC_BREAK,
    LC_DSR,  // byte 0
    LC_CTS,
    LC_RI,
    LC_DCD,
    20,  // byte 1
    19,
    17,
    18,
    LC_BREAK_RECEIVED,  // byte 2
    LC_PARITY_ERROR,
    LC_FRAMING_ERROR,
    LC_RX_OVERFLOW,
    LC_OVERRUN,  // byte 3
};

namespace {

// Where the stop says it happened: the base's own source folder.
constexpr const char* kStopSource = "CPP_ALL/COMLINK";

void PresentOnStderr(const char* title, const char* text) {
    std::fputs(title, stderr);
    std::fputc('\n', stderr);
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::atomic<LibraryStopPresenter> g_stopPresenter{&PresentOnStderr};

}  // namespace

LibraryStopPresenter SetLibraryStopPresenter(LibraryStopPresenter presenter) {
    // Null is replaced before the exchange, so the stop can call the loaded pointer without a
    // check.
    return g_stopPresenter.exchange(presenter ? presenter : &PresentOnStderr);
}

void ComLinkLibraryStop(int line) {
    // Sized from the formatted length, so the whole text survives whatever
    // the path is.
    static const char kFormat[] =
        "Pure Virtual function called @%s,%d\nUnable to continue execution";
    const int length = std::snprintf(nullptr, 0, kFormat, kStopSource, line);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra 1 makes room for the terminating zero, which lands on the string's own terminator;
    // without it the last digit of the number would be cut.
    std::snprintf(text.data(), text.size() + 1, kFormat, kStopSource, line);
    g_stopPresenter.load()("Library Error", text.c_str());
    std::exit(1);
}

ComLink::ComLink() : m_portIndex(0), m_pendingError(0) {}

ComLink::~ComLink() {
    // An object that never claimed holds -1 and skips the table; the test above 0 keeps the
    // unsigned counter from wrapping to 65535.
    if (m_claimedIndex >= 0 && g_openCount[m_claimedIndex] > 0) --g_openCount[m_claimedIndex];
}

bool ComLink::IsValidPortIndex(int portIndex) {
    return portIndex >= 0 && portIndex < kOpenCountPorts;
}

bool ComLink::OpenCountFree(int portIndex) const {
    return IsValidPortIndex(portIndex) && g_openCount[portIndex] == 0;
}

// Call only after OpenCountFree answered true for this index, as no range check is made here. One
// index is remembered, so an object makes one claim.
void ComLink::ClaimOpenCount(int portIndex) {
    ++g_openCount[portIndex];
    m_claimedIndex = portIndex;
}

// The defaults: a port type that leaves one of these out stops at its first use.
int ComLink::Idle() { ComLinkLibraryStop(241); }
void ComLink::RefreshModemStatus() { ComLinkLibraryStop(243); }
void ComLink::Open(int) { ComLinkLibraryStop(245); }
int ComLink::OpenDevice() { ComLinkLibraryStop(247); }
int ComLink::Close() { ComLinkLibraryStop(249); }
QueueStatus* ComLink::GetQueueStatus(QueueStatus*, int) { ComLinkLibraryStop(251); }
int ComLink::SetQueueSizes(int, int, int) { ComLinkLibraryStop(255); }
int ComLink::SetHandshake(int, int) { ComLinkLibraryStop(257); }
int ComLink::GetHandshake(int*, int*) { ComLinkLibraryStop(259); }
int ComLink::Break(int) { ComLinkLibraryStop(261); }
int ComLink::ControlLine(int, int) { ComLinkLibraryStop(263); }
int ComLink::SetLineParams(int, char, int, int) { ComLinkLibraryStop(265); }
void ComLink::GetLineParams(int*, char*, int*, int*) { ComLinkLibraryStop(267); }
int ComLink::GetLineStatus(LineStatus*) { ComLinkLibraryStop(269); }
int ComLink::WriteChar(uint8_t) { ComLinkLibraryStop(271); }
uint32_t ComLink::WriteString(const char*) { ComLinkLibraryStop(273); }
uint32_t ComLink::WriteBuffer(const void*, uint32_t) { ComLinkLibraryStop(275); }
int ComLink::SendImmediate(uint8_t) { ComLinkLibraryStop(277); }
int ComLink::ReadChar() { ComLinkLibraryStop(279); }
uint32_t ComLink::ReadBuffer(void*, uint32_t) { ComLinkLibraryStop(281); }
int ComLink::Flush(int, int) { ComLinkLibraryStop(283); }
int ComLink::DumpSettings(const DumpLineFn&) { ComLinkLibraryStop(285); }

int ComLink::Reserved1() { return CL_UNSUPPORTED; }
int ComLink::Reserved2() { return CL_UNSUPPORTED; }
