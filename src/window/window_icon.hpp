#pragma once
// The program's icon on an open window: the title bar, the taskbar and the
// window switcher show it (Windows, X11).

#include "base/result.hpp"

struct GLFWwindow;

namespace snakko::window {

// Hands the window every size of the built-in icon, 16 to 256 pixels, so the
// desktop scales none of them; fails with "Snakko PNG".
Result<> set_window_icon(GLFWwindow* window);

}  // namespace snakko::window
