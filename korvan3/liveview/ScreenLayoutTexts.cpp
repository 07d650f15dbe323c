// Built-in English texts of the layout dialogs; see ScreenLayoutTexts.h.
#include "korvan3/liveview/ScreenLayoutTexts.h"

#include <map>
#include <mutex>

namespace k3 {

namespace {

// Both functions below take this lock before touching the table, whose contents are filled in on
// the first call to table().
std::mutex gLock;   // guards table()
std::map<std::string, std::string>& table()
{
    static std::map<std::string, std::string> t = {
        {"s_as_main_screen", "as main multi screen"},
        {"s_monitor", "Monitor"},
        {"s_multiscreen_name", "Multi screen name"},
        {"s_multiscreen_type", "Multi screen type"},
        {"s_screen_layout", "Screen layout"},
        {"s_layout_name", "Layout name"},
        {"s_new_name", "New name:"},
    };
    return t;
}

} // namespace

std::string screenLayoutText(const std::string& key)
{
    std::lock_guard lock(gLock);
    const auto it = table().find(key);
    // An unknown key comes back as the key itself; the result is returned by value, so it is built
    // while the lock is held.
    return it == table().end() ? key : it->second;
}

void setScreenLayoutText(const std::string& key, const std::string& text)
{
    std::lock_guard lock(gLock);
    // New keys are inserted and existing ones are overwritten.
    table()[key] = text;
}

} // namespace k3
