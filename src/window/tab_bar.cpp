// The tab bar and the conversation header.

#include "irc/house.hpp"
#include "ui/shell.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

constexpr float TITLE_HEIGHT = 30;
constexpr float MIN_SUBTITLE_ROOM = 30;
constexpr float WHEEL_STEP = 40;

float main_width_points(const Context& cx) { return cx.points(ImGui::GetMainViewport()->Size.x); }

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
        row.left(action_button_size(cx, tab));
        if (action_button(cx, tab, i == c.selected))
            cx.request(ui::SelectConversation{i});
        if (ui::tab_closes(c, i)) {
            row.left(text_button_size(cx, "\u00D7", 18));
            if (text_button(cx, "\u00D7", 18, art::COLOR_MUTED))
                cx.request(ui::CloseTab{});
            tooltip(cx, "Luk fanen");
        }
        ImGui::PopID();
    }
    cx.measure(Measured::TabRowWidth, IM_FLOOR(ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - start));
    row.end();
    ImGui::EndChild();
}

void draw_header(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    const bool channel = chat::is_channel_name(conversation.name);
    const float available = ImGui::GetContentRegionAvail().x;

    Row row(cx, std::max({cx.px(TITLE_HEIGHT), action_button_size(cx, "Invitér Q").y,
                          text_button_size(cx, "0", 13).y}));
    const std::string title = ui::header_title(conversation);
    const float text_width = cx.points(text_size(cx, title, art::Family::Bold, 19).x);
    const float title_width = cx.px(ui::header_title_width(title, cx.points(available), text_width));
    row.left(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
        const float line = cx.font(art::Family::Bold, 19)->FontSize;
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + IM_FLOOR((cx.px(TITLE_HEIGHT) - line) / 2)));
        truncated_label(cx, title, art::Family::Bold, 19, art::COLOR_TEXT, title_width);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
        tooltip(cx, conversation.name);
    }
    row.left(ImVec2(cx.px(6), row.height()));
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + ImVec2(cx.px(3), 0));
    vertical_separator(cx, row.height());

    if (channel && ui::member_list_fits(main_width_points(cx))) {
        const std::string count = ui::member_count_label(conversation.members.size());
        row.right(text_button_size(cx, count, 13));
        if (text_button(cx, count, 13, art::COLOR_MUTED))
            w.show_members = !w.show_members;
        tooltip(cx, "Vis eller skjul nicklisten");
    }
    if (channel && chat::is_snakko_target(c.target)) {
        // From the cached member index: a scan would cost every frame in a
        // channel of thousands.
        if (w.conversation_view.members.lists(conversation, irc::SERVICE_NICK)) {
            row.right(text_size(cx, "Q aktiv", art::Family::Bold, 13));
            label(cx, "Q aktiv", art::Family::Bold, 13, art::COLOR_Q);
        } else {
            row.right(action_button_size(cx, "Invitér Q"));
            if (action_button(cx, "Invitér Q", false))
                cx.request(ui::InviteQ{});
        }
    }
    if (row.room() > cx.px(MIN_SUBTITLE_ROOM)) {
        const ui::Subtitle subtitle = ui::header_subtitle(c);
        const float width = std::min(row.room(), text_size(cx, subtitle.text, art::Family::Proportional, 13).x);
        const float line = cx.font(art::Family::Proportional, 13)->FontSize;
        row.right(ImVec2(width, line));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        truncated_label(cx, subtitle.text, art::Family::Proportional, 13, art::COLOR_MUTED, width);
        tooltip(cx, subtitle.text);
        if (subtitle.opens_topic) {
            ImGui::SetCursorScreenPos(at);
            if (clickable(cx, "##subtitle", ImVec2(width, line), subtitle.text).pressed)
                cx.request(ui::OpenDialog{ui::DialogKind::ChannelTopic});
        }
    }
    row.end();
}

}  // namespace snakko::window
