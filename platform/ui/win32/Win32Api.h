// The system's own window calls, for the files of the Win32 front end.
//
// The window layer speaks the platform's names in namespace ui (PostMessage,
// SendMessage, LoadString, WM_COMMAND, HWND ...), and windows.h makes many of
// the same names macros. So this header brings the layer's headers in first,
// then windows.h and the common controls, and takes back the macros that
// would rename the layer's functions; the front end calls the wide functions
// by their full names (PostMessageW, SendMessageW ...). Inside the front end,
// an unqualified HWND, MSG or WM_* is the system's; the layer's are always
// written ui::HWND and so on, and its constants are not used here at all.
#pragma once

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/Window.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
// clang-format on

#undef PostMessage
#undef SendMessage
#undef GetMessage
#undef PeekMessage
#undef DispatchMessage
#undef LoadString
#undef LoadIcon
#undef MessageBox
#undef SetWindowText
#undef GetWindowText
#undef DefWindowProc
#undef CreateWindow
