// removeSystemMenu: strips every item of a window's system menu, from the
// last position to the first (RemoveMenu by position). A failed item count
// (-1) removes nothing. The result is "remove over" whether or not anything
// was removed; false when a DLL ERROR box ended the run.
#pragma once

#include <cstdint>
#include <string>

#include "core/menu_functions.h"
#include "core/platform.h"

namespace winmsg {

bool removeSystemMenu(Platform& platform, MenuFunctions& functions, std::int32_t window,
                      std::string& result);

}  // namespace winmsg
