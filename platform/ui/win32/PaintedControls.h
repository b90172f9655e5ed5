// The controls the system's set has no class for, drawn here with the
// system's own pieces:
//  - the outcome banner: the state's icon (the system's information, error
//    and warning icons; a shield-free check mark has none, so success shows
//    the information icon) and the text in the state's colour, so no state
//    is told by colour alone;
//  - the picture: a bitmap or icon resource, scaled into the control's
//    rectangle keeping its proportions;
//  - the progress bar's words: the standard bar draws none, so the bar is
//    subclassed and its window text (the model's: the time left, the
//    outcome) drawn over it, centred.
#pragma once

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class PaintedControls {
public:
    static constexpr const wchar_t* kBannerClass = L"VelkorFlashBanner";
    static constexpr const wchar_t* kPictureClass = L"VelkorFlashPicture";

    static void RegisterClasses();
    static void SubclassProgress(HWND bar);
    // The bar's colour for an outcome (PBM_SETSTATE).
    static void ApplyProgressState(HWND bar, ui::ControlState state);
    static COLORREF ColorFor(ui::ControlState state);

private:
    static LRESULT CALLBACK BannerProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK PictureProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT_PTR id,
                                         DWORD_PTR data);
};

}  // namespace ui_win32
