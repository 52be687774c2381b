/*
 * Binds GetMenuItemCount and RemoveMenu from user32 lazily and keeps the module handle and both
 * addresses in the object between calls. Each public call binds first and then reaches the
 * function through the platform's call hooks. release puts the object back in its unbound state.
 */
#include "core/menu_functions.h"

#include "core/message_texts.h"

namespace winmsg {

namespace {

const char* const kUser32 = "user32";
const char* const kGetMenuItemCount = "GetMenuItemCount";
const char* const kRemoveMenu = "RemoveMenu";

}  // namespace

bool MenuFunctions::bind(const char* function, Handle& address) {
    // A bound address skips every lookup, so the module search and any error box happen at most
    // once per function until release.
    if (address != 0) return true;
    if (module_ == 0) {
        module_ = platform_.findModule(kUser32);
        if (module_ == 0) {
            // Only a module loaded here is flagged for freeing; a module already in the process is
            // borrowed and left loaded.
            module_ = platform_.loadModule(kUser32);
            moduleLoaded_ = module_ != 0;
        }
        if (module_ == 0) {
            platform_.messageBox(moduleNotFoundText(kUser32), text::kDllErrorCaption,
                                 kIconError);
            return false;
        }
    }
    address = platform_.findFunction(module_, function);
    if (address == 0) {
        platform_.messageBox(functionNotFoundText(kUser32, function), text::kDllErrorCaption,
                             kIconError);
        return false;
    }
    return true;
}

bool MenuFunctions::getMenuItemCount(Handle menu, int& count) {
    if (!bind(kGetMenuItemCount, getMenuItemCount_)) return false;
    count = platform_.callGetMenuItemCount(getMenuItemCount_, menu);
    return true;
}

bool MenuFunctions::removeMenu(Handle menu, unsigned position, unsigned flags) {
    if (!bind(kRemoveMenu, removeMenu_)) return false;
    platform_.callRemoveMenu(removeMenu_, menu, position, flags);
    return true;
}

void MenuFunctions::release() {
    // Clearing the flag means a second release frees nothing, for example the destructor's call
    // after an explicit one.
    if (moduleLoaded_) platform_.freeModule(module_);
    moduleLoaded_ = false;
    module_ = 0;
    getMenuItemCount_ = 0;
    removeMenu_ = 0;
}

}  // namespace winmsg
