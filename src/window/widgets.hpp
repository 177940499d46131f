#pragma once
// The small widgets every panel and dialog uses. Each draws at the layout
// cursor and returns what the user did; none changes the window's state
// except through its own parameters.

#include "art/palette.hpp"
#include "art/theme.hpp"
#include "window/context.hpp"
#include "window/imgui.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace snakko::window {

ImU32 u32(art::Rgb color, std::uint8_t alpha = 255) noexcept;

// The font of one family and size for a scope.
class FontScope {
public:
    FontScope(const Context& cx, art::Family family, float points) { ImGui::PushFont(cx.font(family, points)); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

ImVec2 text_size(const Context& cx, std::string_view text, art::Family family, float points);

// One line of text (no wrapping).
void label(const Context& cx, std::string_view text, art::Family family, float points, art::Rgb color);
// Text that wraps at `width` pixels from the cursor.
void wrapped_label(const Context& cx, std::string_view text, float points, art::Rgb color, float width);
// One line of text centred in `rect` and clipped to it.
void centred_text(const Context& cx, const ImRect& rect, std::string_view text, art::Family family, float points,
                  art::Rgb color);
// One line of text in a cell `width` pixels wide, cut with "…" when longer.
void truncated_label(const Context& cx, std::string_view text, art::Family family, float points, art::Rgb color,
                     float width);
// A label that reacts like a link: underlined while hovered. True on a click.
bool link_label(Context& cx, std::string_view text, float points, art::Rgb color);
// Vertical space of `points`.
void gap(const Context& cx, float points);
// A rectangle's outline `thickness` pixels wide, all of it inside the
// rectangle: whole pixels at any scale (the toolkit centres a line on the
// edge, which at two pixels' width blurs into three).
void outline_rect(ImDrawList* draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float thickness);
void horizontal_separator(const Context& cx);
// A vertical line `height` pixels high at the cursor, with the row's spacing.
void vertical_separator(const Context& cx, float height);

// A framed button: label in Bold 14; primary is COLOR_TEXT on
// COLOR_ACCENT_STRONG, secondary COLOR_ACCENT on COLOR_CONTROL; radius 6,
// at least 29 high. `width` 0 fits the label. A `badge` (count_badge) goes
// after the label inside the frame.
bool action_button(Context& cx, std::string_view label, bool primary, float width = 0, std::string_view badge = {});
ImVec2 action_button_size(const Context& cx, std::string_view label, std::string_view badge = {});

// A count in a small pill of COLOR_ACCENT with dark text (mentions of the
// own nick), painted with its top left at `at`.
ImVec2 count_badge_size(const Context& cx, std::string_view count);
void count_badge(const Context& cx, ImVec2 at, std::string_view count);

// A frameless button showing only its label (proportional family).
bool text_button(Context& cx, std::string_view label, float points, art::Rgb color);
ImVec2 text_button_size(const Context& cx, std::string_view label, float points);

// A selectable label in the body style, selected while variable == value; a
// click on it when unselected sets the variable.
void choice_label(Context& cx, bool& variable, bool value, std::string_view label);
ImVec2 choice_label_size(const Context& cx, std::string_view label);

// Shows `text` while the pointer is on the last item.
void tooltip(const Context& cx, std::string_view text);
// Shows `text` as a tooltip in this frame.
void show_tooltip(const Context& cx, std::string_view text);

// The avatar of `nick` as seen by `own_nick`, `points` across.
void draw_avatar(const Context& cx, std::string_view nick, std::string_view own_nick, float points,
                 bool q_is_service = true);

// An invisible clickable area of `size` pixels at the cursor.
struct Click {
    ImRect rect;
    bool hovered = false;
    bool held = false;
    bool pressed = false;
};
Click clickable(Context& cx, std::string_view id, ImVec2 size, std::string_view item_label = {});

struct TextField {
    const char* id = "##field";
    std::string* text = nullptr;
    const char* hint = "";
    art::Family family = art::Family::Proportional;
    float points = 16;
    ImVec2 padding{10, 7};  // points
    float width = 0;        // pixels; 0 takes the available width
    std::size_t max_characters = 0;  // 0: no limit
    bool password = false;
};

struct FieldResult {
    bool edited = false;   // the text changed in this frame
    bool entered = false;  // Enter ended the editing in this frame
    bool active = false;   // the field has the keyboard focus
};

// A single-line text field. It takes the keyboard focus and clears
// `focus_request` when that is set.
FieldResult text_field(Context& cx, const TextField& field, bool& focus_request);

// A horizontal row of items of different heights, centred vertically: items
// are placed from the left edge inwards and from the right edge inwards.
class Row {
public:
    Row(const Context& cx, float height);
    // Moves the cursor to where an item of `size` goes, and reserves its room.
    void left(ImVec2 size);
    void right(ImVec2 size);
    void skip_left(float pixels) noexcept { left_ += pixels; }
    void skip_right(float pixels) noexcept { right_ -= pixels; }
    float room() const noexcept { return right_ - left_; }
    float height() const noexcept { return height_; }
    float top() const noexcept { return top_; }
    // The cursor goes below the row.
    void end();

private:
    float spacing_;
    float top_;
    float height_;
    float origin_x_;
    float width_;
    float left_;
    float right_;
};

}  // namespace snakko::window
