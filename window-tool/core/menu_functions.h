// GetMenuItemCount and RemoveMenu of user32, bound by name at their first
// use: the module is looked up in the process (loaded if absent), the address
// kept for later calls. A failed binding shows the "DLL ERROR" box and the run
// must end. Modules loaded here are freed by release() (at exit).
#pragma once

#include "core/platform.h"

namespace winmsg {

class MenuFunctions {
public:
    explicit MenuFunctions(Platform& platform) : platform_(platform) {}
    MenuFunctions(const MenuFunctions&) = delete;
    MenuFunctions& operator=(const MenuFunctions&) = delete;
    ~MenuFunctions() { release(); }

    // False after the DLL ERROR box was shown.
    bool getMenuItemCount(Handle menu, int& count);
    bool removeMenu(Handle menu, unsigned position, unsigned flags);

    void release();

private:
    bool bind(const char* function, Handle& address);

    Platform& platform_;
    Handle module_ = 0;
    bool moduleLoaded_ = false;
    Handle getMenuItemCount_ = 0;
    Handle removeMenu_ = 0;
};

}  // namespace winmsg
