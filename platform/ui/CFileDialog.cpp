/*
 * Turns the constructor's stored arguments into a FileDialogRequest, lets the front end behind
 * GetBackend run it, and keeps the chosen path for the caller.
 */
#include "platform/ui/CFileDialog.h"

#include "platform/ui/UiBackend.h"

namespace ui {

CFileDialog::CFileDialog(BOOL /*openFileDialog*/, const char* defaultExt, const char* fileName,
                         uint32_t flags, const char* filter, CWnd* /*parent*/)
    : m_defaultExt(defaultExt ? defaultExt : ""),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filter(filter ? filter : "") {}

intptr_t CFileDialog::DoModal() {
    UiBackend* b = GetBackend();
    // Without a front end nobody can choose, so the caller sees the same result as a cancel.
    if (!b) return IDCANCEL;
    FileDialogRequest request;
    request.defaultExtension = m_defaultExt;
    request.initialName = m_fileName;
    request.flags = m_flags;
    // Split "a|b|c|d||" into pairs.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : m_filter) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // "a|b|c|d||" leaves five parts, the last one empty: i + 1 < 5 admits the pairs at 0 and 2 and
    // drops the odd fifth.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty()) request.filters.emplace_back(parts[i], parts[i + 1]);
    if (!b->RunFileDialog(request)) return IDCANCEL;
    m_path = request.chosenPath;
    return IDOK;
}

}  // namespace ui
