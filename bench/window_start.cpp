// window_start [--local]: the time from the start of the program to the
// first frame the real window has drawn and swapped to the screen: display,
// OpenGL context, fonts baked for the display's scale, pictures decoded into
// textures, the first frame. Then the window closes. Needs a display;
// scripts/bench-window.sh runs it under Xvfb several times.

#include "runtime/runtime.hpp"
#include "window/window.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    auto display = snakko::window::Display::open();
    if (!display) {
        std::fprintf(stderr, "Error: %s\n", display.error().text.c_str());
        return 1;
    }
    std::optional<snakko::runtime::Runtime> runtime;
    runtime.emplace();
    std::optional<double> first_frame_ms;
    snakko::window::RunOptions options;
    options.after_frame = [&] {
        first_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return false;
    };
    auto result = snakko::window::run_window(*display, argc, argv, options);
    runtime.reset();
    if (!result || !first_frame_ms) {
        std::fprintf(stderr, "Error: %s\n", result ? "no frame was drawn" : result.error().text.c_str());
        return 1;
    }
    std::printf("%.1f\n", *first_frame_ms);
    return 0;
}
