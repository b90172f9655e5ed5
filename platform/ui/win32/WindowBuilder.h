// Makes the native window of each model window: the sheet, dialogs and
// message boxes as top-level dialogs, pages as child dialogs inside the
// sheet, and each control from its template entry, placed in dialog units of
// its dialog's font. The dialogs' procedures live here too: they turn what
// the controls report (clicks, typing, a spin step, a row chosen) into the
// model's user calls, and the keys the dialog manager handles into the
// buttons they stand for.
#pragma once

#include <string>

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class Win32Backend;

class WindowBuilder {
public:
    explicit WindowBuilder(Win32Backend& backend) : m_backend(backend) {}

    void CreateTopLevel(ui::Window& w);
    void CreatePage(ui::Window& w);
    void CreateControl(ui::Control& c);
    // Places a message box's text and buttons, and sizes the box.
    void LayoutMessageBox(ui::Window& box);

    // A one-line text wider than its template's box keeps to one line.
    static void FitSingleLine(const ui::Control& c, HWND native);
    // The dialog font standing in for a template's.
    static std::wstring DialogFontName(const std::string& templateFont);
    // An empty dialog from an in-memory template.
    static HWND CreateEmptyDialog(HWND parent, DWORD style, DWORD exStyle, const std::wstring& font,
                                  int pointSize, const std::wstring& caption, DLGPROC proc);
    // A template's rectangle in pixels of the dialog's font.
    static RECT DialogRect(HWND dialog, int x, int y, int cx, int cy);

private:
    static INT_PTR CALLBACK DialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
    static bool OnCommand(HWND dialog, WPARAM wp, LPARAM lp);
    static bool OnNotify(HWND dialog, LPARAM lp);
    HWND MakeControlWindow(ui::Control& c, HWND host);

    Win32Backend& m_backend;
};

}  // namespace ui_win32
