#pragma once
// How many menus of each kind are open: the classic menus, the top menu bar's drop-downs and the
// popup menus. The menu modules keep their own state beside these counts; the counts live here
// so that the dialog stack, which closes every menu when a dialog opens, needs no menu module.

#include <cstdint>

namespace CustomMenu {
inline int32_t MenuCount = 0;
}

namespace CustomTopMenu {
inline int32_t TopMenuCount = 0;
}

namespace CustomPopupMenu {
inline int32_t PopupMenuCount = 0;
}
