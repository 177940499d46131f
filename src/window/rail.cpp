// The connection rail: a button per connection with its unread dot, and
// the button that adds an IRC network.

#include "ui/bars_and_lists.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <string>

namespace snakko::window {
namespace {

// Sizes before cx.px is applied to them. RAIL_SPACING is the vertical gap between buttons.
constexpr float RAIL_BUTTON = 44;
constexpr float RAIL_LOGO = 30;
constexpr float RAIL_ADD_BUTTON = 43;
constexpr float RAIL_SPACING = 13;

// Where a button's frame is drawn: a hovered button grows by one point, the
// toolkit's usual hint.
ImRect button_frame(const Context& cx, const Click& click) {
    // Only the drawn frame grows, from 44 to 46 across at a scale of 1. The logo, initial and dot
    // are placed from click.rect, so they stay still under the pointer.
    return click.hovered ? ImRect(click.rect.Min - cx.px(1, 1), click.rect.Max + cx.px(1, 1)) : click.rect;
}

}  // namespace

void draw_rail(ui::ChatWindow& w, Context& cx) {
    // Keeps the horizontal spacing and replaces the vertical one. The matching pop is at the end,
    // so a return added in between would leave the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, cx.px(RAIL_SPACING)));
    const float column = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < w.connections.size(); ++i) {
        const chat::ChatConnection& c = w.connections[i];
        const bool shown = i == w.shown;
        const std::string name = ui::display_name(c.target);
        // Centres the button on a whole pixel: a column of 73 and a button of 44 give an offset of
        // 14.
        ImGui::SetCursorPosX(x + IM_FLOOR((column - cx.px(RAIL_BUTTON)) / 2));
        // The index in the id keeps two connections with the same name apart.
        const Click click = clickable(cx, "##rail" + std::to_string(i), cx.px(RAIL_BUTTON, RAIL_BUTTON), name);
        const ImRect frame = button_frame(cx, click);
        // 22 is half the button's side, which makes it round; the connection being shown gets
        // squarer corners at 14.
        const float radius = cx.px(shown ? 14 : 22);
        draw->AddRectFilled(frame.Min, frame.Max, u32(shown ? art::COLOR_BORDER : art::COLOR_CONTROL), radius);
        draw->AddRect(frame.Min, frame.Max, u32(shown ? art::COLOR_ACCENT : art::COLOR_BORDER), radius, 0, cx.px(1));
        if (chat::is_snakko_target(c.target)) {
            const ImVec2 half = cx.px(RAIL_LOGO / 2, RAIL_LOGO / 2);
            draw_picture(cx.art().logo, ImRect(click.rect.GetCenter() - half, click.rect.GetCenter() + half));
        } else {
            centred_text(cx, click.rect, ui::rail_initial(name), art::Family::Bold, 22,
                         shown ? art::COLOR_TEXT : art::COLOR_ACCENT);
        }
        const ImVec2 dot(click.rect.Max.x - cx.px(3), click.rect.Min.y + cx.px(4));
        switch (ui::rail_dot(c)) {
        case ui::RailDot::Unread:
            draw->AddCircleFilled(dot, cx.px(5), u32(art::COLOR_ERROR));
            break;
        case ui::RailDot::Mention:
            // Larger, in the accent, ringed with the rail's fill.
            draw->AddCircleFilled(dot, cx.px(7), u32(art::COLOR_BG_DARK));
            draw->AddCircleFilled(dot, cx.px(5.5f), u32(art::COLOR_ACCENT));
            break;
        case ui::RailDot::None:
            break;
        }
        tooltip(cx, name);
        // Only a request is made here, so w.shown is not changed by this loop and the remaining
        // buttons are drawn against the same selection.
        if (click.pressed)
            cx.request(ui::ShowConnection{i});
    }

    ImGui::SetCursorPosX(x + IM_FLOOR((column - cx.px(RAIL_ADD_BUTTON)) / 2));
    const Click add = clickable(cx, "##rail_add", cx.px(RAIL_ADD_BUTTON, RAIL_ADD_BUTTON), "+");
    const ImRect frame = button_frame(cx, add);
    // Half of 43 is 21.5, so this radius makes the button round as well.
    draw->AddRectFilled(frame.Min, frame.Max, u32(art::COLOR_CONTROL), cx.px(22));
    centred_text(cx, add.rect, "+", art::Family::Proportional, 24, art::COLOR_ACCENT);
    tooltip(cx, "Forbind til en IRC-server");
    if (add.pressed)
        cx.request(ui::OpenDialog{ui::DialogKind::AddNetwork});
    ImGui::PopStyleVar();
}

}  // namespace snakko::window
