/*
 * Keeps dialog templates and strings in two process-wide maps keyed by id, built on first use,
 * with one mutex guarding both. Registering an id again replaces its entry.
 */
#include <map>
#include <mutex>

#include "platform/ui/DialogTemplate.h"

namespace ui {

namespace {
std::mutex g_resMutex;
std::map<int, DialogTemplate>& Templates() {
    static std::map<int, DialogTemplate> t;
    return t;
}
std::map<int, std::string>& Strings() {
    static std::map<int, std::string> s;
    return s;
}
}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    std::lock_guard lock(g_resMutex);
    auto it = Templates().find(id);
    // The pointer is used after the lock is released; map entries stay put when others are added,
    // but re-registering this id overwrites the template it points to.
    return it == Templates().end() ? nullptr : &it->second;
}

void RegisterDialogTemplate(const DialogTemplate& t) {
    std::lock_guard lock(g_resMutex);
    Templates()[t.id] = t;
}

std::string LoadString(int id) {
    std::lock_guard lock(g_resMutex);
    auto it = Strings().find(id);
    return it == Strings().end() ? std::string() : it->second;
}

void RegisterString(int id, std::string text) {
    std::lock_guard lock(g_resMutex);
    Strings()[id] = std::move(text);
}

}  // namespace ui
