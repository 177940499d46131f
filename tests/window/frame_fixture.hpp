#pragma once
// The real frame function in a toolkit context without a display: the font
// atlas is built, the display size set, mouse and keys are scripted, and the
// window's connections run over queues the test holds (WindowFixture). Draw
// data is produced but never rendered, so textures are made-up ids.

#include "art/palette.hpp"
#include "ui_fixture.hpp"
#include "window/context.hpp"
#include "window/imgui.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::window::test {

class FrameFixture : public ui::test::WindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Pixels per point of the fonts and style (1 or 2).
    void use_scale(float scale);
    void set_size(float width, float height);

    // One frame with the input as it stands; true when it asked for another.
    bool run_frame();
    void run_frames(int n);

    // An item of the last frame by label, optionally only inside a panel
    // ("rail", "side_list", ...), and the nth of several.
    const Item* find(std::string_view label, std::string_view panel = {}, int nth = 0) const;
    bool shows(std::string_view label, std::string_view panel = {}) const { return find(label, panel) != nullptr; }
    ImRect panel(std::string_view id) const;

    // Moves to the item, presses and releases the left button: three frames.
    void click(std::string_view label, std::string_view panel = {});
    void click_at(ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // The same with the secondary button (context menus).
    void right_click(std::string_view label, std::string_view panel = {});
    // Presses the left button at `from`, moves to each of `path` in a frame
    // of its own, and releases it at the last.
    void drag(ImVec2 from, std::initializer_list<ImVec2> path);
    // Moves the pointer there for a frame.
    void hover(ImVec2 at);
    // Turns the mouse wheel with the pointer at `at` (positive: up); two frames.
    void wheel(ImVec2 at, float steps);
    // Characters typed in one frame.
    void type_text(std::string_view utf8);
    // A key down for one frame, then up for one.
    void press(ImGuiKey key);
    // Several keys down in the same frame, then up.
    void press_together(std::initializer_list<ImGuiKey> keys);
    // A key with Ctrl held (select all, paste).
    void press_with_ctrl(ImGuiKey key);
    // The toolkit window whose name contains `part` (child windows too).
    ImGuiWindow* window_named(std::string_view part) const;

    // Colours of the vertices the last frame drew inside `rect`.
    std::vector<ImU32> colours_in(const ImRect& rect) const;
    bool drew_colour(const ImRect& rect, art::Rgb colour) const;

    std::vector<Item> items;
    std::optional<Context> cx;
    bool repaint = false;

private:
    void set_keys_down(std::initializer_list<ImGuiKey> keys, bool down);
    ImGuiContext* context_ = nullptr;
    float scale_ = 1;
    std::string clipboard_;
};

}  // namespace snakko::window::test
