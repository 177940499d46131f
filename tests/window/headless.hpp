#pragma once
// The window's frame function in a toolkit context without a display: the
// real font atlas and theme, a fixed display size, and scripted mouse and
// keyboard input between frames. The textures are made-up ids; nothing is
// rendered, the draw lists are only built.

#include "art/fonts.hpp"
#include "art/pictures.hpp"
#include "ui/window_state.hpp"
#include "window/context.hpp"
#include "window/imgui.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace snakko::window::test {

class Headless {
public:
    explicit Headless(ImVec2 display = {1210, 760});
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // One frame of the whole window with the input given since the last one.
    void frame(ui::ChatWindow& w);
    void frames(ui::ChatWindow& w, int count);

    // The clickable item of the last frame under `label` (the last one drawn
    // when `last` is set), or nothing.
    const Item* item(std::string_view label, bool last = false) const;
    // Moves the pointer onto the item and presses and releases `button`
    // (frames in between); fails the test when there is no such item.
    void click(ui::ChatWindow& w, std::string_view label, int button = 0, bool last = false);
    void click_at(ui::ChatWindow& w, ImVec2 at, int button = 0);
    // Presses and releases a key, with Ctrl held when `ctrl` is set.
    void key(ui::ChatWindow& w, ImGuiKey key, bool ctrl = false);
    void type(ui::ChatWindow& w, std::string_view text);
    // Turns the mouse wheel with the pointer at `at` (positive: up).
    void wheel(ui::ChatWindow& w, ImVec2 at, float steps);

    // The toolkit window whose name contains `part` (a child window).
    ImGuiWindow* window_named(std::string_view part) const;
    ImGuiID active_id() const;

    art::Fonts fonts;
    art::Illustrations art;
    Context cx;

private:
    ImGuiContext* context_;
    art::SystemFonts system_;
    std::vector<Item> items_;
};

}  // namespace snakko::window::test
