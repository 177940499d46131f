#pragma once
// The native window: GLFW 3 with an OpenGL 3 context, Dear ImGui over it, and
// the event loop that runs the frame function only when something happened.

#include "base/result.hpp"

#include <functional>

namespace snakko::window {

// The process's connection to the display (GLFW). Open it before the runtime
// and drop it after: network tasks may ask for a repaint until the runtime
// has stopped them, and a repaint request needs the display.
class Display {
public:
    // Fails with "glfwInit: " and GLFW's reason, for example without a display.
    static Result<Display> open();
    Display(Display&& other) noexcept;
    Display& operator=(Display&&) = delete;
    ~Display();

private:
    Display() = default;
    bool open_ = false;
};

struct RunOptions {
    // Called after each drawn frame; returning false closes the window
    // (benchmarks and tools that drive the window themselves).
    std::function<bool()> after_frame;
};

// Opens the window "Snakkonet" (1210 x 760, at least 800 x 540, the built-in
// icon) and runs the event loop on the calling thread until the window is
// closed. The calling thread must have the runtime. Fails with the step that
// failed (window, OpenGL, pictures).
Result<> run_window(Display& display, int argc, const char* const* argv, const RunOptions& options = {});

}  // namespace snakko::window
