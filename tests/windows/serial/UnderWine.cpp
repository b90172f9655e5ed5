#include "UnderWine.h"

#include <windows.h>

// wine's ntdll exports its version; Windows' does not.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
