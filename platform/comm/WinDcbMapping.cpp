/*
 * Converts serial settings between this program's DCB record and the system's, one function for
 * each direction. Both clear the target before copying, so nothing of its former contents survives
 * and a field without a copy line reads zero or its default. Neither keeps state or checks ranges,
 * and a setting added to one function needs its counterpart in the other to survive a round trip.
 */
#include "platform/comm/WinDcbMapping.h"

namespace platform::comm {

void DcbToSystem(const DCB& d, ::DCB* s) {
    *s = ::DCB{};
    s->DCBlength = sizeof(::DCB);
    s->BaudRate = d.BaudRate;
    // Any nonzero flag becomes 1 first, because the target is a single bit: a 2 stored directly
    // would lose its only set bit and read as off.
    s->fBinary = d.fBinary ? 1 : 0;
    s->fParity = d.fParity ? 1 : 0;
    s->fOutxCtsFlow = d.fOutxCtsFlow ? 1 : 0;
    s->fOutxDsrFlow = d.fOutxDsrFlow ? 1 : 0;
    // Two bits wide, so only the low two are kept: 5 would arrive as 1.
    s->fDtrControl = d.fDtrControl & 3;
    s->fDsrSensitivity = d.fDsrSensitivity ? 1 : 0;
    s->fTXContinueOnXoff = d.fTXContinueOnXoff ? 1 : 0;
    s->fOutX = d.fOutX ? 1 : 0;
    s->fInX = d.fInX ? 1 : 0;
    s->fErrorChar = d.fErrorChar ? 1 : 0;
    s->fNull = d.fNull ? 1 : 0;
    s->fRtsControl = d.fRtsControl & 3;
    s->fAbortOnError = d.fAbortOnError ? 1 : 0;
    s->XonLim = d.XonLim;
    s->XoffLim = d.XoffLim;
    s->ByteSize = d.ByteSize;
    s->Parity = d.Parity;
    s->StopBits = d.StopBits;
    s->XonChar = static_cast<char>(d.XonChar);
    s->XoffChar = static_cast<char>(d.XoffChar);
    s->ErrorChar = static_cast<char>(d.ErrorChar);
    s->EofChar = static_cast<char>(d.EofChar);
    s->EvtChar = static_cast<char>(d.EvtChar);
}

void DcbFromSystem(const ::DCB& s, DCB* d) {
    *d = DCB{};
    d->BaudRate = s.BaudRate;
    d->fBinary = s.fBinary;
    d->fParity = s.fParity;
    d->fOutxCtsFlow = s.fOutxCtsFlow;
    d->fOutxDsrFlow = s.fOutxDsrFlow;
    d->fDtrControl = s.fDtrControl;
    d->fDsrSensitivity = s.fDsrSensitivity;
    d->fTXContinueOnXoff = s.fTXContinueOnXoff;
    d->fOutX = s.fOutX;
    d->fInX = s.fInX;
    d->fErrorChar = s.fErrorChar;
    d->fNull = s.fNull;
    d->fRtsControl = s.fRtsControl;
    d->fAbortOnError = s.fAbortOnError;
    d->XonLim = s.XonLim;
    d->XoffLim = s.XoffLim;
    d->ByteSize = s.ByteSize;
    d->Parity = s.Parity;
    d->StopBits = s.StopBits;
    d->XonChar = static_cast<int8_t>(s.XonChar);
    d->XoffChar = static_cast<int8_t>(s.XoffChar);
    d->ErrorChar = static_cast<int8_t>(s.ErrorChar);
    d->EofChar = static_cast<int8_t>(s.EofChar);
    d->EvtChar = static_cast<int8_t>(s.EvtChar);
}

}  // namespace platform::comm
