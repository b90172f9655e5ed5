/* Reads the wizard's window from outside, as an accessibility client would:
 * which top-level windows are up, every control of one (class, id, state,
 * place on the screen, text), and a check of its layout. The window tests
 * (window-flash.sh) drive the wizard with real keys and clicks and use this
 * only to look: where a button is, what the page says.
 *
 *   wininspect top                 visible top-level windows
 *   wininspect dump TITLE          the controls of the window called TITLE
 *   wininspect check TITLE         the layout of its page in view: every
 *                                  control inside the page, none over
 *                                  another, no text cut; exit 1 on a fault
 *   wininspect menu                "menu" when a popup menu is open
 *   wininspect focus TITLE         the id of the control with the keyboard
 *                                  focus in the window called TITLE
 *   wininspect fore                the foreground window ("fore TITLE") and,
 *                                  for each visible top-level window,
 *                                  whether its thread answers within 2 s
 *                                  ("answers TITLE" or "hung TITLE")
 *   wininspect wait TITLE SECONDS  waits until the window called TITLE is
 *                                  up with a page in it and prints "shown
 *                                  MS", MS the wall clock in milliseconds
 *                                  since 1970 (a start-up bench)
 *   wininspect checked TITLE ID    "checked 1" when the button ID is checked
 *   wininspect line TITLE ID       "line N": the first line in view of the
 *                                  edit box ID (0: scrolled to the top)
 *   wininspect owner TITLE         "owner OWNER" (or "owner (none)"), and
 *                                  "taskbar 1" when the window asks for a
 *                                  taskbar button of its own
 *   wininspect sysicon TITLE       "sysicon X Y W H": where the title bar
 *                                  shows the window's icon, on the screen
 *                                  (wine answers WM_GETICON from another
 *                                  program with nothing: compare pictures)
 *   wininspect close TITLE         "close X Y": where the title bar's close
 *                                  button is, on the screen
 *   wininspect path TITLE          "path FILE": the program the window is of
 *
 * Lines: "top X Y W H TITLE" and "ctl ID CLASS VISIBLE ENABLED X Y W H TEXT",
 * screen pixels, TEXT with line breaks as \n. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <wchar.h>

#define MAX_CONTROLS 256

typedef struct {
    HWND h;
    HWND parent;
    int id;
    wchar_t cls[64];
    wchar_t text[1024];
    RECT r;
    LONG style;
    int visible;
    int enabled;
} Control;

static Control g_controls[MAX_CONTROLS];
static int g_count;

static void Utf8Out(const wchar_t* s) {
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, buf, sizeof buf, NULL, NULL);
    if (n > 0) fputs(buf, stdout);
}

static void TextOf(HWND h, wchar_t* out, int size) {
    DWORD_PTR got = 0;
    out[0] = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, (WPARAM)size, (LPARAM)out, SMTO_ABORTIFHUNG, 2000, &got))
        out[0] = 0;
    out[size - 1] = 0;
}

/* A list box's rows, " | " between them, a tab as a space. */
static void RowsOf(HWND h, wchar_t* out, int size) {
    DWORD_PTR count = 0;
    int i, used = 0;
    out[0] = 0;
    if (!SendMessageTimeoutW(h, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) return;
    for (i = 0; i < (int)count; ++i) {
        wchar_t row[512];
        DWORD_PTR got = 0;
        wchar_t* p;
        row[0] = 0;
        if (!SendMessageTimeoutW(h, LB_GETTEXTLEN, (WPARAM)i, 0, SMTO_ABORTIFHUNG, 2000, &got) ||
            got >= 512)
            continue;
        SendMessageTimeoutW(h, LB_GETTEXT, (WPARAM)i, (LPARAM)row, SMTO_ABORTIFHUNG, 2000, &got);
        for (p = row; *p; ++p)
            if (*p == L'\t') *p = L' ';
        _snwprintf(out + used, size - used, L"%s%s", i ? L" | " : L"", row);
        used = (int)wcslen(out);
        if (used >= size - 1) break;
    }
}

static BOOL CALLBACK TopProc(HWND h, LPARAM lp) {
    wchar_t title[512];
    RECT r;
    (void)lp;
    if (!IsWindowVisible(h)) return TRUE;
    GetWindowTextW(h, title, 512);
    if (!title[0]) return TRUE;
    GetWindowRect(h, &r);
    printf("top %ld %ld %ld %ld ", r.left, r.top, r.right - r.left, r.bottom - r.top);
    Utf8Out(title);
    printf("\n");
    return TRUE;
}

static BOOL CALLBACK AnswerProc(HWND h, LPARAM lp) {
    wchar_t title[512];
    DWORD_PTR got = 0;
    (void)lp;
    if (!IsWindowVisible(h)) return TRUE;
    GetWindowTextW(h, title, 512);
    if (!title[0]) return TRUE;
    printf(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &got) ? "answers " : "hung ");
    Utf8Out(title);
    printf("\n");
    return TRUE;
}

static BOOL CALLBACK FindProc(HWND h, LPARAM lp) {
    wchar_t title[512];
    const wchar_t** want = (const wchar_t**)lp;
    if (!IsWindowVisible(h)) return TRUE;
    GetWindowTextW(h, title, 512);
    if (wcscmp(title, want[0]) == 0) {
        want[1] = (const wchar_t*)h;
        return FALSE;
    }
    return TRUE;
}

static HWND FindTop(const wchar_t* title) {
    const wchar_t* want[2] = {title, NULL};
    EnumWindows(FindProc, (LPARAM)want);
    return (HWND)want[1];
}

static BOOL CALLBACK ChildProc(HWND h, LPARAM lp) {
    Control* c;
    (void)lp;
    if (g_count >= MAX_CONTROLS) return FALSE;
    c = &g_controls[g_count++];
    c->h = h;
    c->parent = GetParent(h);
    c->id = GetDlgCtrlID(h);
    GetClassNameW(h, c->cls, 64);
    TextOf(h, c->text, 1024);
    if (_wcsicmp(c->cls, L"ListBox") == 0) RowsOf(h, c->text, 1024);
    GetWindowRect(h, &c->r);
    c->style = GetWindowLongW(h, GWL_STYLE);
    c->visible = IsWindowVisible(h) ? 1 : 0;
    c->enabled = IsWindowEnabled(h) ? 1 : 0;
    return TRUE;
}

static void Collect(HWND top) {
    g_count = 0;
    EnumChildWindows(top, ChildProc, 0);
}

static void Dump(void) {
    int i;
    for (i = 0; i < g_count; ++i) {
        const Control* c = &g_controls[i];
        wchar_t flat[1100];
        int k = 0;
        const wchar_t* p;
        for (p = c->text; *p && k < 1090; ++p) {
            if (*p == L'\r') continue;
            if (*p == L'\n') {
                flat[k++] = L'\\';
                flat[k++] = L'n';
            } else {
                flat[k++] = *p;
            }
        }
        flat[k] = 0;
        printf("ctl %d ", c->id);
        Utf8Out(c->cls);
        printf(" %d %d %ld %ld %ld %ld ", c->visible, c->enabled, c->r.left, c->r.top,
               c->r.right - c->r.left, c->r.bottom - c->r.top);
        Utf8Out(flat);
        printf("\n");
    }
}

static int IsClass(const Control* c, const wchar_t* cls) { return _wcsicmp(c->cls, cls) == 0; }
static int IsGroupBox(const Control* c) {
    return IsClass(c, L"Button") && (c->style & 0x0F) == BS_GROUPBOX;
}
static int Inside(const RECT* in, const RECT* r) {
    return r->left >= in->left && r->top >= in->top && r->right <= in->right &&
           r->bottom <= in->bottom;
}

/* Does the control's text fit it, in the dialog font the front end uses? */
static int TextFits(const Control* c, HFONT font, wchar_t* why, int whySize) {
    HDC dc;
    HGDIOBJ old;
    RECT need = {0, 0, 0, 0};
    SIZE one;
    const int cx = c->r.right - c->r.left, cy = c->r.bottom - c->r.top;
    int ok = 1;
    UINT prefix;
    if (!c->text[0]) return 1;
    dc = GetDC(NULL);
    old = SelectObject(dc, font);
    if (IsClass(c, L"Static")) {
        const LONG kind = c->style & SS_TYPEMASK;
        if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_LEFTNOWORDWRAP) {
            prefix = (c->style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
            need.right = cx;
            DrawTextW(dc, c->text, -1, &need,
                      DT_CALCRECT | DT_EXPANDTABS | prefix |
                          (kind == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK));
            if (need.bottom > cy || need.right > cx) ok = 0;
        }
    } else if (IsClass(c, L"Button")) {
        const LONG kind = c->style & 0x0F;
        need.right = 10000;
        DrawTextW(dc, c->text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
            if (need.right + 8 > cx || need.bottom + 4 > cy) ok = 0;
        } else if (kind == BS_GROUPBOX) {
            if (need.right + 12 > cx) ok = 0;
        } else {
            if (need.right + GetSystemMetrics(SM_CXMENUCHECK) + 4 > cx || need.bottom > cy) ok = 0;
        }
    }
    GetTextExtentPoint32W(dc, L"x", 1, &one);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    if (!ok)
        _snwprintf(why, whySize, L"needs %ldx%ld, has %dx%d", need.right, need.bottom, cx, cy);
    return ok;
}

static int Check(HWND top) {
    int faults = 0, i, j;
    HWND page = NULL;
    RECT client, pageRect;
    LOGFONTW lf;
    HFONT font;
    HDC dc = GetDC(NULL);
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(NULL, dc);
    wcscpy(lf.lfFaceName, L"MS Shell Dlg 2");
    font = CreateFontIndirectW(&lf);
    GetClientRect(top, &client);
    MapWindowPoints(top, NULL, (POINT*)&client, 2);
    /* The page in view: the visible child dialog of the sheet, if any. */
    for (i = 0; i < g_count; ++i)
        if (g_controls[i].parent == top && g_controls[i].visible && IsClass(&g_controls[i], L"#32770"))
            page = g_controls[i].h;
    if (page) GetWindowRect(page, &pageRect); else pageRect = client;
    for (i = 0; i < g_count; ++i) {
        const Control* a = &g_controls[i];
        wchar_t why[200];
        if (!a->visible || IsClass(a, L"#32770")) continue;
        if (a->r.right <= a->r.left || a->r.bottom <= a->r.top) continue;
        if (!Inside(a->parent == top ? &client : &pageRect, &a->r)) {
            printf("fault: control %d (", a->id);
            Utf8Out(a->text);
            printf(") is not inside its %s\n", a->parent == top ? "window" : "page");
            ++faults;
        }
        if (!TextFits(a, font, why, 200)) {
            printf("fault: the text of control %d is cut: \"", a->id);
            Utf8Out(a->text);
            printf("\" ");
            Utf8Out(why);
            printf("\n");
            ++faults;
        }
        for (j = i + 1; j < g_count; ++j) {
            const Control* b = &g_controls[j];
            RECT both;
            if (!b->visible || IsClass(b, L"#32770") || b->parent != a->parent) continue;
            if (!IntersectRect(&both, &a->r, &b->r)) continue;
            if ((IsGroupBox(a) && Inside(&a->r, &b->r)) || (IsGroupBox(b) && Inside(&b->r, &a->r)))
                continue;
            /* An up-down control sits on the edge of the box it steps. */
            if ((IsClass(a, L"msctls_updown32") && (HWND)SendMessageW(a->h, UDM_GETBUDDY, 0, 0) == b->h) ||
                (IsClass(b, L"msctls_updown32") && (HWND)SendMessageW(b->h, UDM_GETBUDDY, 0, 0) == a->h))
                continue;
            printf("fault: controls %d (", a->id);
            Utf8Out(a->text);
            printf(") and %d (", b->id);
            Utf8Out(b->text);
            printf(") overlap\n");
            ++faults;
        }
    }
    DeleteObject(font);
    printf("layout: %d fault(s)\n", faults);
    return faults ? 1 : 0;
}

static BOOL CALLBACK VisiblePageProc(HWND h, LPARAM lp) {
    wchar_t cls[16];
    GetClassNameW(h, cls, 16);
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(h)) {
        *(int*)lp = 1;
        return FALSE;
    }
    return TRUE;
}

/* A control of the window or of any dialog inside it (the page in view). */
static HWND GetDlgItemAnywhere(HWND top, int id) {
    int i;
    for (i = 0; i < g_count; ++i)
        if (g_controls[i].id == id && g_controls[i].visible) return g_controls[i].h;
    return GetDlgItem(top, id);
}

static LRESULT HitTest(HWND top, int x, int y) {
    DWORD_PTR hit = 0;
    if (!SendMessageTimeoutW(top, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit))
        return HTNOWHERE;
    return (LRESULT)hit;
}

/* The rectangle of the title bar where the window answers WM_NCHITTEST with
 * what (from the top left). */
static int HitArea(HWND top, LRESULT what, const char* name) {
    RECT r;
    int x, y, right, bottom;
    GetWindowRect(top, &r);
    for (y = r.top; y < r.top + 60 && y < r.bottom; ++y)
        for (x = r.left; x < r.left + 80 && x < r.right; ++x)
            if (HitTest(top, x, y) == what) {
                right = x;
                bottom = y;
                while (right + 1 < r.right && HitTest(top, right + 1, y) == what) ++right;
                while (bottom + 1 < r.bottom && HitTest(top, x, bottom + 1) == what) ++bottom;
                printf("%s %d %d %d %d\n", name, x, y, right - x + 1, bottom - y + 1);
                return 0;
            }
    printf("no %s\n", name);
    return 1;
}

/* The close button: the point on the title bar's middle line, from the right,
 * where the window says the close button is. */
static int CloseButton(HWND top) {
    RECT r;
    int x, y;
    GetWindowRect(top, &r);
    for (y = r.top + 2; y < r.top + 60 && y < r.bottom; y += 2)
        for (x = r.right - 2; x > r.right - 80 && x > r.left; x -= 2) {
            DWORD_PTR hit = 0;
            if (SendMessageTimeoutW(top, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000,
                                    &hit) &&
                hit == HTCLOSE) {
                /* The middle of the button: its left and bottom edges. */
                int left = x, bottom = y;
                while (left > r.left && SendMessageTimeoutW(top, WM_NCHITTEST, 0,
                                                            MAKELPARAM(left - 1, y),
                                                            SMTO_ABORTIFHUNG, 2000, &hit) &&
                       hit == HTCLOSE)
                    --left;
                while (bottom < r.bottom && SendMessageTimeoutW(top, WM_NCHITTEST, 0,
                                                                MAKELPARAM(left, bottom + 1),
                                                                SMTO_ABORTIFHUNG, 2000, &hit) &&
                       hit == HTCLOSE)
                    ++bottom;
                printf("close %d %d\n", (x + left) / 2, (y + bottom) / 2);
                return 0;
            }
        }
    printf("no close button\n");
    return 1;
}

static int Wait(const wchar_t* title, int seconds) {
    const ULONGLONG end = GetTickCount64() + (ULONGLONG)seconds * 1000;
    while (GetTickCount64() < end) {
        HWND top = FindTop(title);
        int page = 0;
        if (top) EnumChildWindows(top, VisiblePageProc, (LPARAM)&page);
        if (page) {
            FILETIME ft;
            ULARGE_INTEGER t;
            GetSystemTimePreciseAsFileTime(&ft);
            t.LowPart = ft.dwLowDateTime;
            t.HighPart = ft.dwHighDateTime;
            /* 100 ns since 1601 to ms since 1970 */
            printf("shown %llu\n", (t.QuadPart - 116444736000000000ULL) / 10000ULL);
            return 0;
        }
        Sleep(2);
    }
    printf("no window\n");
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    HWND top;
    if (argc >= 4 && wcscmp(argv[1], L"wait") == 0) return Wait(argv[2], _wtoi(argv[3]));
    if (argc >= 2 && wcscmp(argv[1], L"menu") == 0) {
        HWND m = FindWindowW(L"#32768", NULL);
        if (m && IsWindowVisible(m)) printf("menu\n");
        return 0;
    }
    if (argc >= 2 && wcscmp(argv[1], L"fore") == 0) {
        wchar_t title[512] = L"";
        HWND f = GetForegroundWindow();
        if (f) GetWindowTextW(f, title, 512);
        printf("fore ");
        Utf8Out(f ? title : L"(none)");
        printf("\n");
        EnumWindows(AnswerProc, 0);
        return 0;
    }
    if (argc >= 2 && wcscmp(argv[1], L"top") == 0) {
        EnumWindows(TopProc, 0);
        return 0;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: wininspect top | dump TITLE | check TITLE\n");
        return 2;
    }
    top = FindTop(argv[2]);
    if (!top) {
        printf("no window\n");
        return 3;
    }
    Collect(top);
    if (wcscmp(argv[1], L"dump") == 0) {
        RECT r;
        GetWindowRect(top, &r);
        printf("top %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        Dump();
        return 0;
    }
    if (wcscmp(argv[1], L"check") == 0) return Check(top);
    if (argc >= 4 && (wcscmp(argv[1], L"checked") == 0 || wcscmp(argv[1], L"line") == 0)) {
        HWND c = GetDlgItemAnywhere(top, _wtoi(argv[3]));
        DWORD_PTR got = 0;
        if (!c) {
            printf("no control\n");
            return 3;
        }
        if (wcscmp(argv[1], L"checked") == 0) {
            SendMessageTimeoutW(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &got);
            printf("checked %d\n", got == BST_CHECKED ? 1 : 0);
        } else {
            SendMessageTimeoutW(c, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 2000, &got);
            printf("line %d\n", (int)got);
        }
        return 0;
    }
    if (wcscmp(argv[1], L"owner") == 0) {
        HWND owner = GetWindow(top, GW_OWNER);
        wchar_t title[512] = L"(none)";
        if (owner) GetWindowTextW(owner, title, 512);
        printf("owner ");
        Utf8Out(title);
        printf("\ntaskbar %d\n", (GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_APPWINDOW) ? 1 : 0);
        return 0;
    }
    if (wcscmp(argv[1], L"sysicon") == 0) return HitArea(top, HTSYSMENU, "sysicon");
    if (wcscmp(argv[1], L"close") == 0) return CloseButton(top);
    if (wcscmp(argv[1], L"path") == 0) {
        DWORD pid = 0, size = MAX_PATH;
        wchar_t path[MAX_PATH] = L"";
        HANDLE process;
        GetWindowThreadProcessId(top, &pid);
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process) {
            QueryFullProcessImageNameW(process, 0, path, &size);
            CloseHandle(process);
        }
        printf("path ");
        Utf8Out(path);
        printf("\n");
        return 0;
    }
    if (wcscmp(argv[1], L"focus") == 0) {
        GUITHREADINFO info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, NULL), &info) || !info.hwndFocus) {
            printf("focus none\n");
            return 1;
        }
        printf("focus %d\n", GetDlgCtrlID(info.hwndFocus));
        return 0;
    }
    return 2;
}
