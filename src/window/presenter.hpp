#pragma once
// Shows the toolkit's frames, repainting only the panels whose drawing
// changed: a line arriving in a busy channel repaints the messages, not the
// side list, the member list and the bars around them, and a frame that
// changed nothing is not shown again. With a software renderer (Mesa under
// Xvfb, a machine without a GPU) nearly all of a frame's cost is pixels.
//
// What changed is found by comparing each draw list with the same list of
// the frame before (its vertices, indices and commands): a list that moved,
// grew or changed repaints its old and its new area, and frames whose lists
// differ in number or order repaint whole.
//
// Repainting part of the window needs a back buffer that keeps the last
// picture: where the platform can show a part of the back buffer without
// swapping it away (GLX_MESA_copy_sub_buffer, Linux), only the changed area
// is drawn and shown; elsewhere every frame that changed anything is drawn
// whole and swapped, which a GPU does at no cost worth saving.

#include "window/imgui.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace snakko::window {

// One draw list as the next frame compares it.
struct ListSignature {
    std::string owner;     // the window that drew it
    std::uint64_t hash;    // of its vertices, indices and commands
    ImRect bounds;         // what its commands may touch, in framebuffer pixels
};

std::vector<ListSignature> signatures_of(const ImDrawData& data);

// Where two frames differ, in framebuffer pixels: nothing when they are the
// same, the whole of `display` when their lists do not line up.
std::optional<ImRect> damage_between(const std::vector<ListSignature>& before,
                                     const std::vector<ListSignature>& after, const ImRect& display);

// Drawing only what shows in `area` (in the draw data's coordinates): when a
// solid opaque rectangle of the toolkit's covers all of it (a panel's fill),
// nothing drawn before it can show there, so those commands and the
// rectangle itself are dropped from `data` and the rectangle's colour is
// returned, for the area to be cleared to it. A software renderer pays for
// every pixel of every layer; a clear costs next to nothing.
std::optional<ImU32> drop_covered(ImDrawData& data, const ImVec4& area, ImTextureID font, ImVec2 white_uv);

class Presenter {
public:
    // Needs the window's OpenGL context to be current.
    explicit Presenter(GLFWwindow* window);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Draws where `data` differs from the frame shown last and shows it.
    void present(ImDrawData& data, int width, int height, const ImVec4& clear);
    // The next frame is drawn and shown whole: the system lost the window's
    // pixels (it was covered, or resized).
    void invalidate() { shown_.clear(); }

private:
    struct Partial;

    GLFWwindow* window_;
    std::unique_ptr<Partial> partial_;  // absent: frames are drawn whole
    int width_ = 0;
    int height_ = 0;
    std::vector<ListSignature> shown_;
};

}  // namespace snakko::window
