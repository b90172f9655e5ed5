// A file name as typed at the console's file dialog, made into the path the
// window's dialog would have returned: "~" is the home directory, a name
// without an extension gets the dialog's default one, and a relative name is
// taken from the working directory.
#pragma once

#include <string>

namespace ui::console {

class TypedPath {
public:
    static std::string Resolve(const std::string& typed, const std::string& defaultExtension);
};

}  // namespace ui::console
