/*
 * Gives GLFW the built-in pictures for a window's icon, or returns the error from loading them.
 */
#include "window/window_icon.hpp"

#include "art/pictures.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <vector>

namespace snakko::window {

Result<> set_window_icon(GLFWwindow* window) {
    auto icons = art::window_icons();
    if (!icons)
        return icons.error();
    // Entries only point into `icons`, which must outlive the call below.
    std::vector<GLFWimage> images;
    for (auto& icon : *icons)
        images.push_back({icon.width, icon.height, icon.rgba.data()});
    // GLFW copies the pixels before it returns.
    glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
    return {};
}

}  // namespace snakko::window
