/*
 * Renders the two records it is given without touching a device, formatting all the lines into
 * stack buffers before handing over the first, so a pointer to a line must not outlive the call.
 */
#include "CPP_ALL/COMLINK/SettingsDump.h"

#include <cstdio>

using namespace platform::comm;

namespace {

// A signed 8-bit character widened to 32 bits, as the dump prints it: 0x80
// and above come out as ffffff80 and so on.
unsigned Widened(int8_t c) { return static_cast<unsigned>(static_cast<int32_t>(c)); }

}  // namespace

int SettingsDump::Write(const DCB& c, const QueueStatus& q, const DumpLineFn& fn) {
    char line[6][160];
    std::snprintf(line[0], sizeof line[0],
                  "Port type: MS Win32  BaudRate: %-6u  ByteSize: %1d  Parity: %1d",
                  static_cast<unsigned>(c.BaudRate), c.ByteSize, c.Parity);
    std::snprintf(line[1], sizeof line[1], "StopBits: %1d  fBinary: %1d  fRtsControl: %1d",
                  c.StopBits, static_cast<int>(c.fBinary), static_cast<int>(c.fRtsControl));
    // Parity here is the fParity flag that turns checking on, while the first line's Parity is the
    // scheme chosen, so 0 here can stand beside 2 there.
    std::snprintf(line[2], sizeof line[2],
                  "Parity: %1d  OutCtsFlow: %1d  OutDsrFlow: %1d  DtrControl: %1d  OutX: %1d  "
                  "InX: %1d",
                  static_cast<int>(c.fParity), static_cast<int>(c.fOutxCtsFlow),
                  static_cast<int>(c.fOutxDsrFlow), static_cast<int>(c.fDtrControl),
                  static_cast<int>(c.fOutX), static_cast<int>(c.fInX));
    std::snprintf(line[3], sizeof line[3], "Null: %1d  XonChar: %02x  XoffChar: %02x",
                  static_cast<int>(c.fNull), Widened(c.XonChar), Widened(c.XoffChar));
    std::snprintf(line[4], sizeof line[4], "XonLim: %-5u XoffLim: %-5u EofChr: %02x  EvtChr: %02x",
                  static_cast<unsigned>(c.XonLim), static_cast<unsigned>(c.XoffLim),
                  Widened(c.EofChar), Widened(c.EvtChar));
    // Each block flag is masked and reduced to 0 or 1, so the bit's position never shows in the
    // text.
    std::snprintf(line[5], sizeof line[5],
                  "RX sz/ct: %5d/%-5d  TX sz/ct: %5d/%-5d  BLOCK SENT:%d  BLOCK RECEIVED:%d",
                  q.rxSize, q.rxCount, q.txSize, q.txCount, (q.blockFlags & QS_BLOCK_SENT) ? 1 : 0,
                  (q.blockFlags & QS_BLOCK_RECEIVED) ? 1 : 0);
    int result = 0;
    // Each answer overwrites the one before and none stops the loop: answers of 1, 0, 0, 0, 0, 0
    // return 0.
    for (const auto& text : line) result = fn ? fn(text) : 0;
    return result;
}
