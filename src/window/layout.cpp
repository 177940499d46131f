/*
 * Places the panels and framed groups of the window with objects tied to a scope: a constructor
 * opens a toolkit window, child window or group, and the destructor closes it, so nested objects
 * must end in the reverse order of their creation. Shell covers the viewport, Layout cuts a
 * rectangle into slices, and Panel opens a child window on such a slice. Measured heights travel
 * from one frame to the next: the destructor of Panel stores the content height, and
 * content_panel_height reads it when the panel is sized again. Frame cannot know its size until
 * its content is laid out, so it paints its background last.
 */
#include "window/layout.hpp"

#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

constexpr float MIN_PANEL_HEIGHT = 20;

}  // namespace

Shell::Shell(std::optional<art::Rgb> fill) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // Begin reads these values, so they are pushed before it and popped right after; panels inside
    // do not inherit them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, art::to_vec4(fill.value_or(art::COLOR_BG_PANEL)));
    // A background that panels paint over is skipped: with a software
    // renderer every pixel painted costs.
    ImGui::Begin("##snakkonet", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                     (fill ? 0 : ImGuiWindowFlags_NoBackground));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    rect_ = ImRect(viewport->Pos, viewport->Pos + viewport->Size);
}

Shell::~Shell() { ImGui::End(); }

// The extent is cut to what is left, so a panel that finds too little room gets a smaller or empty
// rectangle, not an inverted one. With 600 pixels of height free, Top 50 takes 0 to 50, Bottom 40
// then takes 560 to 600, and 50 to 560 stays free.
ImRect Layout::take(Side side, float extent) {
    ImRect taken = free_;
    switch (side) {
    case Side::Top:
        extent = std::min(extent, free_.GetHeight());
        taken.Max.y = free_.Min.y + extent;
        free_.Min.y += extent;
        break;
    case Side::Bottom:
        extent = std::min(extent, free_.GetHeight());
        taken.Min.y = free_.Max.y - extent;
        free_.Max.y -= extent;
        break;
    case Side::Left:
        extent = std::min(extent, free_.GetWidth());
        taken.Max.x = free_.Min.x + extent;
        free_.Min.x += extent;
        break;
    case Side::Right:
        extent = std::min(extent, free_.GetWidth());
        taken.Min.x = free_.Max.x - extent;
        free_.Max.x -= extent;
        break;
    }
    return taken;
}

float content_panel_height(const Context& cx, const PanelStyle& style, float fallback) {
    const float content = style.measured ? cx.measured(*style.measured, cx.px(fallback)) : cx.px(fallback);
    return std::max(cx.px(MIN_PANEL_HEIGHT), IM_FLOOR(content + 2 * cx.px(style.margin.y)));
}

// The style is kept by reference and read again in the destructor, so it must outlive the panel.
Panel::Panel(Context& cx, const PanelStyle& style, const ImRect& rect) : cx_(cx), style_(style), rect_(rect) {
    cx.note_rect(std::string("panel:") + style.id, rect.Min, rect.Max);
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, art::to_vec4(style.fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, cx.px(style.margin.x, style.margin.y));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoSavedSettings;
    if (!style.scrolls)
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild(style.id, rect.GetSize(), false, flags);
    // Panels inside this one start from the usual style; scroll areas in it
    // show the panel's fill.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    // Stays pushed while the panel is open; the destructor pops it.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
}

Panel::~Panel() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The start position lies inside the margin, so this height leaves the margins out;
    // content_panel_height adds them back.
    if (style_.measured)
        cx_.measure(*style_.measured, IM_FLOOR(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y));
    if (style_.side) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float thickness = std::max(1.0f, IM_FLOOR(cx_.px(1)));
        ImRect line = rect_;
        // The side names where the panel sits, so the line goes on the opposite edge: at the
        // bottom of a Top panel.
        switch (*style_.side) {
        case Side::Top:
            line.Min.y = line.Max.y - thickness;
            break;
        case Side::Bottom:
            line.Max.y = line.Min.y + thickness;
            break;
        case Side::Left:
            line.Min.x = line.Max.x - thickness;
            break;
        case Side::Right:
            line.Max.x = line.Min.x + thickness;
            break;
        }
        draw->PushClipRect(rect_.Min, rect_.Max, false);
        draw->AddRectFilled(line.Min, line.Max, ImGui::GetColorU32(ImGuiCol_Separator));
        draw->PopClipRect();
    }
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

Frame::Frame(const Context& cx, const FrameStyle& style)
    : cx_(cx), style_(style), draw_(ImGui::GetWindowDrawList()), start_(ImGui::GetCursorScreenPos()),
      margin_(cx.px(style.margin.x, style.margin.y)) {
    // Content goes to channel 1, and the destructor paints the background into channel 0, which
    // merges beneath it.
    splitter_.Split(draw_, 2);
    splitter_.SetCurrentChannel(draw_, 1);
    // The content ends the margin before the frame's right edge.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    saved_work_max_x_ = window->WorkRect.Max.x;
    saved_content_max_x_ = window->ContentRegionRect.Max.x;
    const float right = style.width > 0 ? start_.x + style.width : saved_content_max_x_;
    // Widgets take their available width from these two limits. A frame at x 100, 400 wide with a
    // margin of 9, gives its content 109 to 491.
    window->WorkRect.Max.x = right - margin_.x;
    window->ContentRegionRect.Max.x = right - margin_.x;
    ImGui::SetCursorScreenPos(start_ + margin_);
    ImGui::BeginGroup();
}

Frame::~Frame() {
    ImGui::EndGroup();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = saved_work_max_x_;
    window->ContentRegionRect.Max.x = saved_content_max_x_;
    // Refers to the group just ended, so it must be read before another item is submitted.
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 end(style_.width > 0 ? start_.x + style_.width : content_max.x + margin_.x, content_max.y + margin_.y);

    splitter_.SetCurrentChannel(draw_, 0);
    const float radius = cx_.px(style_.radius);
    if (style_.fill)
        draw_->AddRectFilled(start_, end, u32(*style_.fill), radius);
    if (style_.outline)
        outline_rect(draw_, start_, end, u32(*style_.outline), radius, std::max(1.0f, IM_FLOOR(cx_.px(1))));
    splitter_.Merge(draw_);

    // The group moved the cursor past the content alone; an item of the full size makes the layout
    // count the margins too.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(end - start_);
}

}  // namespace snakko::window
