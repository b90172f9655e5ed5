// The file-open dialog.
#pragma once

#include <string>

#include "platform/ui/CWnd.h"

namespace ui {

constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr uint32_t OFN_EXPLORER = 0x00080000;

class CFileDialog {
public:
    // filter: "Description|pattern|Description|pattern||", as the platform takes it.
    CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, uint32_t flags,
                const char* filter, CWnd* parent = nullptr);
    intptr_t DoModal();
    // Changes only when DoModal returns IDOK, so a cancelled second run leaves the path of the
    // first in place.
    std::string GetPathName() const { return m_path; }

private:
    // Copies of the constructor's strings, so the caller's buffers need not live until DoModal; a
    // null argument is held as empty.
    std::string m_defaultExt;
    std::string m_fileName;
    uint32_t m_flags;
    std::string m_filter;
    std::string m_path;
};

}  // namespace ui
