/*
 * Gets the window's system menu and deletes its items one by one through the lazily bound user32
 * functions.
 */
#include "core/remove_system_menu.h"

#include "core/message_texts.h"

namespace winmsg {

bool removeSystemMenu(Platform& platform, MenuFunctions& functions, std::int32_t window,
                      std::string& result) {
    Handle menu = platform.getSystemMenu(window);
    int count = 0;
    if (!functions.getMenuItemCount(menu, count)) return false;
    // Counting down from the top position: a count of 3 removes positions 2, 1, then 0. A count of
    // 0 or -1 skips the loop.
    while (count > 0) {
        if (!functions.removeMenu(menu, static_cast<unsigned>(count - 1), kByPosition))
            return false;
        --count;
    }
    result = text::kRemoveOver;
    return true;
}

}  // namespace winmsg
