// The property sheet in wizard mode: a window holding the pages in order, with
// Back, Next (or Finish in its place), Cancel and Help. Which of Back, Next and
// Finish can be pressed is the mask that pages post with PSM_SETWIZBUTTONS
// (1 Back, 2 Next, 4 Finish in the place of Next); the mask stays as last set
// when the page changes. Cancel can always be pressed; closing the window
// counts as Cancel. DoModal returns ID_WIZFINISH or IDCANCEL.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/CPropertyPage.h"

namespace ui {

// The sheet's menu (the system menu, where the front end offers it).
struct MenuItem {
    UINT flags = 0;  // MF_STRING or MF_SEPARATOR
    UINT id = 0;
    std::string text;
};

class CMenu {
public:
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    const std::vector<MenuItem>& Items() const { return m_items; }

private:
    std::vector<MenuItem> m_items;
};

// An icon resource, by id.
using HICON = intptr_t;
HICON LoadIcon(int resourceId);

constexpr uint32_t PSH_WIZARD = 0x00000020;
constexpr uint32_t PSH_HASHELP = 0x00000200;

// The window of the sheet: its children are the page windows and the buttons
// ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL and IDHELP.
class CPropertySheet : public CWnd {
public:
    CPropertySheet(const std::string& caption, CWnd* parent, unsigned selectPage);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    void SetWizardMode() { m_flags |= PSH_WIZARD; }
    uint32_t m_flags = PSH_HASHELP;

    intptr_t DoModal();

    virtual BOOL OnInitDialog();
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnPaint() {}
    virtual HICON OnQueryDragIcon() { return 0; }
    CMenu* GetSystemMenu(BOOL revert);
    void SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const { return big ? m_bigIcon : m_smallIcon; }
    bool IsIconic() const { return false; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int i) const { return m_pages.at(static_cast<size_t>(i)); }
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const {
        return m_active >= 0 ? m_pages[static_cast<size_t>(m_active)] : nullptr;
    }
    LPARAM WizButtons() const { return m_wizButtons; }
    const std::string& Caption() const { return m_caption; }
    bool HasEnded() const { return m_done; }

    // The system works with the device on its own and waits for nothing the
    // user does (Cancel aside): a front end keeps what a script's end of
    // input would do (Cancel) until this is false again, so a script that
    // runs out never cuts a flash short.
    void SetWorking(bool working) { m_working = working; }
    bool IsWorking() const { return m_working; }

    // What a front end says last, once the wizard has closed: what the
    // system's work left behind and the way out. Empty: nothing. Changing it
    // tells the front end (a change of the sheet's state).
    void SetClosingNote(const std::string& note);
    const std::string& ClosingNote() const { return m_closingNote; }

    // What pressing Help does; the application sets it (ID_HELP).
    void (*m_onHelp)(CPropertySheet* sheet) = nullptr;

private:
    void SetActivePage(int index);
    void ApplyWizButtons(LPARAM mask);
    void Press(int id);
    void End(int result);

    std::string m_caption;
    unsigned m_startPage;
    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    LPARAM m_wizButtons = PSWIZB_BACK | PSWIZB_NEXT;
    CMenu m_systemMenu;
    HICON m_bigIcon = 0;
    HICON m_smallIcon = 0;
    bool m_done = false;
    bool m_working = false;
    std::string m_closingNote;
    int m_result = -1;
};

}  // namespace ui
