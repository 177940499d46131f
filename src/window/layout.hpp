#pragma once
// Panels as rectangles. The toolkit has no docked panels, so the layout
// carves the free rectangle: each panel takes the outer part of what is still
// free on its side, in the order the panels are added, and is a child window
// at its rectangle.

#include "art/palette.hpp"
#include "window/context.hpp"
#include "window/imgui.hpp"

#include <optional>

namespace snakko::window {

enum class Side { Top, Bottom, Left, Right };

// Inner margin in points: the same left and right, the same top and bottom.
struct Margins {
    float x = 0;
    float y = 0;
};

// The whole window as one filled host for the panels.
class Shell {
public:
    // With a fill, the shell paints the whole window in it; without one the
    // window shows the colour the renderer clears it in (COLOR_BG_PANEL),
    // for panels that cover all of it anyway.
    explicit Shell(std::optional<art::Rgb> fill);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    const ImRect& rect() const noexcept { return rect_; }

private:
    ImRect rect_;
};

class Layout {
public:
    explicit Layout(ImRect free) : free_(free) {}
    // The outer `extent` pixels of the free rectangle on `side`.
    ImRect take(Side side, float extent);
    ImRect rest() const noexcept { return free_; }

private:
    ImRect free_;
};

struct PanelStyle {
    const char* id;
    Margins margin;
    art::Rgb fill;
    // The edge facing the rest of the window gets the separator line; the
    // central panel has none.
    std::optional<Side> side;
    // Where a panel whose height follows its content keeps the measure.
    std::optional<Measured> measured;
    // A panel that scrolls vertically with the mouse wheel and a scroll bar.
    bool scrolls = false;
};

// The height of a panel that follows its content: the content measured last
// frame (or `fallback` points) plus the margins, at least 20 points.
float content_panel_height(const Context& cx, const PanelStyle& style, float fallback);

// A child window at `rect`, filled, with the inner margin, no stroke,
// rounding or shadow, and the separator on its inner edge. Measures its
// content when it closes.
class Panel {
public:
    Panel(Context& cx, const PanelStyle& style, const ImRect& rect);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

private:
    Context& cx_;
    const PanelStyle& style_;
    ImRect rect_;
};

// A group with an inner margin and an optional fill and outline behind it,
// laid out in the current window: the frame is as large as its content plus
// the margin, or `width` pixels wide when that is given.
struct FrameStyle {
    Margins margin;
    std::optional<art::Rgb> fill;
    float radius = 0;                    // points
    std::optional<art::Rgb> outline;     // 1 point wide
    float width = 0;                     // pixels; 0 fits the content
};

class Frame {
public:
    Frame(const Context& cx, const FrameStyle& style);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The outline is drawn last, so what the content did this frame (a
    // field that took the focus) can still decide its colour.
    void set_outline(art::Rgb colour) { style_.outline = colour; }

private:
    const Context& cx_;
    FrameStyle style_;
    ImDrawListSplitter splitter_;
    ImDrawList* draw_;
    ImVec2 start_;
    ImVec2 margin_;
    float saved_work_max_x_;
    float saved_content_max_x_;
};

}  // namespace snakko::window
