#include "platform/ui/SheetFocus.h"

#include <utility>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"

namespace ui {

namespace {

bool IsRadio(const Window* w) {
    const auto* c = dynamic_cast<const Control*>(w);
    return c && c->Kind() == ControlKind::kRadioButton;
}

// Texts, pictures, frames, progress bars and banners are never Tab stops,
// whatever their template says; a spin control leaves the keys to its buddy.
bool TakesFocus(ControlKind kind) {
    switch (kind) {
        case ControlKind::kEdit:
        case ControlKind::kPushButton:
        case ControlKind::kRadioButton:
        case ControlKind::kListBox:
            return true;
        default:
            return false;
    }
}

bool Within(const Window& outer, const Window* w) {
    for (; w; w = w->Parent())
        if (w == &outer) return true;
    return false;
}

}  // namespace

void SheetFocus::Hiding(const Window& w, const Window* focus) {
    if (w.IsVisible() || !focus) return;
    // Where the toolkit hands the focus on from what it hides (down its
    // chain, to Back, or nowhere) is no choice of the user's: the next page
    // decides, or the default button takes it.
    if (w.Role() == WindowRole::kPage && Within(w, focus)) m_focusLeftWithPage = true;
    if (focus == &w && w.Parent() && w.Parent()->Role() == WindowRole::kSheet) m_owesDefault = true;
}

SheetFocus::Move SheetFocus::SheetShown(Window& sheet) {
    m_owesDefault = false;
    if (Window* def = DefaultButton(sheet); def && def->IsEnabled() && def->IsVisible())
        return {def, false};
    return {};
}

SheetFocus::Move SheetFocus::AfterPageChange(Window& sheet, Window* page, const Window* focus) {
    const bool leftWithPage = std::exchange(m_focusLeftWithPage, false);
    // A page that opens on a box to type in (a port number, a file name)
    // is there to be typed into: the keys that follow are its text, however
    // the user came to the page.
    if (Window* first = FirstTabStop(page); first && TakesTypedText(first)) return {first, true};
    if (IsSheetButton(sheet, focus) && focus->IsVisible() && focus->IsEnabled() && !leftWithPage)
        return {};
    return IntoPage(sheet, page);
}

SheetFocus::Move SheetFocus::AfterEnabledChange(Window& sheet, Window* page, const Window& w,
                                                bool hadFocus) {
    if (!hadFocus || w.IsEnabled() || !IsSheetButton(sheet, &w)) return {};
    return IntoPage(sheet, page);
}

SheetFocus::Move SheetFocus::ButtonsChanged(Window& sheet, const Window* focus) {
    const bool hiddenUnderFocus = IsSheetButton(sheet, focus) && !focus->IsVisible();
    if (!m_owesDefault && !hiddenUnderFocus) return {};
    Window* def = DefaultButton(sheet);
    if (!def || !def->IsEnabled() || !def->IsVisible()) return {};
    m_owesDefault = false;
    return {def, false};
}

SheetFocus::Move SheetFocus::ButtonsSettled(Window& sheet, const Window* focus) {
    const Move move = ButtonsChanged(sheet, focus);
    m_owesDefault = false;
    return move;
}

Window* SheetFocus::ActivePage(Window& sheet) {
    if (auto* ps = dynamic_cast<CPropertySheet*>(GetOwnerCWnd(&sheet)))
        if (CPropertyPage* page = ps->GetActivePage()) return page->GetWindow();
    return nullptr;
}

SheetFocus::Move SheetFocus::IntoPage(Window& sheet, Window* page) {
    if (Window* first = FirstTabStop(page)) return {first, TakesTypedText(first)};
    if (Window* def = DefaultButton(sheet); def && def->IsEnabled() && def->IsVisible())
        return {def, false};
    return {};
}

Window* SheetFocus::FirstTabStop(const Window* page) {
    if (!page) return nullptr;
    const std::vector<Window*>& children = page->Children();
    for (size_t i = 0; i < children.size(); ++i) {
        const auto* c = dynamic_cast<const Control*>(children[i]);
        if (!c) continue;
        Window* stop = nullptr;
        if (c->Kind() == ControlKind::kRadioButton) {
            // A group starts at WS_GROUP or after anything that is not a
            // radio button; Tab reaches it once, at its checked button.
            size_t end = i + 1;
            while (end < children.size() && IsRadio(children[end]) &&
                   !(static_cast<const Control*>(children[end])->Style() & WS_GROUP))
                ++end;
            if (c->Style() & WS_TABSTOP) {
                stop = children[i];
                for (size_t j = i; j < end; ++j)
                    if (static_cast<const Control*>(children[j])->IsChecked()) stop = children[j];
            }
            i = end - 1;
        } else if (TakesFocus(c->Kind()) && (c->Style() & WS_TABSTOP)) {
            stop = children[i];
        }
        if (stop && stop->IsEnabled() && stop->IsVisible()) return stop;
    }
    return nullptr;
}

Window* SheetFocus::DefaultButton(Window& sheet) {
    Window* finish = sheet.Child(ID_WIZFINISH);
    return finish && finish->IsVisible() ? finish : sheet.Child(ID_WIZNEXT);
}

bool SheetFocus::TakesTypedText(const Window* w) {
    const auto* c = dynamic_cast<const Control*>(w);
    return c && c->Kind() == ControlKind::kEdit && !(c->Style() & ES_READONLY);
}

bool SheetFocus::IsSheetButton(const Window& sheet, const Window* w) {
    return sheet.Role() == WindowRole::kSheet && w && w->Parent() == &sheet &&
           w->Role() == WindowRole::kControl;
}

}  // namespace ui
