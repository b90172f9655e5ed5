// Our DCB against the system's: the same fields under the same names, one
// copied into the other field by field (the system's packs its flags into
// bit fields, and its characters are plain char).
#pragma once

#include "platform/comm/CommTypes.h"

// After our own records: windows.h defines the names of CommTypes.h as
// macros of the same values.
// clang-format off
#include <windows.h>
// clang-format on

namespace platform::comm {

void DcbToSystem(const DCB& d, ::DCB* s);
void DcbFromSystem(const ::DCB& s, DCB* d);

}  // namespace platform::comm
