// The tab bar: a tab per conversation of the shown connection, the selected
// one closable, in a row that scrolls sideways.

#include "ui/bars_and_lists.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

constexpr float WHEEL_STEP = 40;

}  // namespace

void draw_tab_bar(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const float height = std::max(action_button_size(cx, "X").y, text_button_size(cx, "\u00D7", 18).y);
    const float width = ImGui::GetContentRegionAvail().x;
    // The scroll bar only takes room when the tabs do not fit.
    const bool scrolls = cx.measured(Measured::TabRowWidth, 0) > width;
    const float bar = scrolls ? ImGui::GetStyle().ScrollbarSize : 0;
    ImGui::BeginChild("tabs", ImVec2(width, height + bar), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The wheel scrolls the row sideways.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0)
        ImGui::SetScrollX(ImGui::GetScrollX() - ImGui::GetIO().MouseWheel * cx.px(WHEEL_STEP));
    const float start = ImGui::GetCursorScreenPos().x;
    Row row(cx, height);
    for (std::size_t i = 0; i < c.conversations.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string tab = ui::tab_label(c.conversations[i]);
        const std::string badge = ui::mention_badge(c.conversations[i]);
        if (row.left(cx, ActionButton{tab, i == c.selected, badge}))
            cx.request(ui::SelectConversation{i});
        if (ui::tab_closes(c, i)) {
            if (row.left(cx, TextButton{"\u00D7", 18, art::COLOR_MUTED}))
                cx.request(ui::CloseTab{});
            tooltip(cx, "Luk fanen");
        }
        ImGui::PopID();
    }
    cx.measure(Measured::TabRowWidth, IM_FLOOR(ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - start));
    row.end();
    ImGui::EndChild();
}

}  // namespace snakko::window
