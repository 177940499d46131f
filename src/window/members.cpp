// The member list of a channel: the count, then the grouped rows in a scroll
// area that lays out only the rows in view.

#include "window/conversation_view.hpp"

#include "art/theme.hpp"
#include "ui/dialogs.hpp"
#include "ui/nick_style.hpp"
#include "ui/visible_text.hpp"
#include "window/widgets.hpp"

#include <string>

namespace snakko::window {
namespace {

using art::Family;

constexpr float ROW_HEIGHT = 34;
constexpr float AVATAR = 31;
constexpr const char* MENU_ID = "##member_menu";

// The remaining group leaves the switch and takes the muted colour at the end.
art::Rgb heading_colour(ui::MemberGroup group) {
    switch (group) {
    case ui::MemberGroup::Operators:
        return art::COLOR_ACCENT;
    case ui::MemberGroup::Voiced:
        return art::COLOR_GOOD;
    case ui::MemberGroup::Others:
        break;
    }
    return art::COLOR_MUTED;
}

// Differs from the heading only for the last group: its heading is muted, but its names have the
// normal text colour.
art::Rgb name_colour(ui::MemberGroup group) {
    return group == ui::MemberGroup::Others ? art::COLOR_TEXT : heading_colour(group);
}

class MemberList : ConversationPanel {
public:
    MemberList(ui::ChatWindow& w, Context& cx)
        : ConversationPanel(w, cx) {}

    void draw() {
        // The rows refer to members by index, so they are brought up to date before anything reads
        // them against the conversation's list.
        view_.members.update(conversation_);
        // Counts the members themselves; the rows would also count the group headings.
        label(cx_, "ONLINE    " + std::to_string(conversation_.members.size()), Family::Bold, 13, art::COLOR_MUTED);
        gap(cx_, 8);
        horizontal_separator(cx_);

        const ConversationIds ids(w_);
        if (ImGui::BeginChild("##members", ImVec2(0, 0), false))
            rows();
        ImGui::EndChild();
    }

private:
    // Every row is equally high, so the clipper skips the rows out of view
    // without laying them out.
    void rows() {
        const auto& rows = view_.members.rows();
        // Has to equal the distance the cursor really moves per row, which is the height plus the
        // item spacing. At scale 1 with a spacing of 4 it is 38, so a list scrolled by 380 starts
        // at row 10. Any other value would make the clipper pick the wrong rows.
        const float step = cx_.px(ROW_HEIGHT) + ImGui::GetStyle().ItemSpacing.y;
        bool open_menu = false;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), step);
        // The result is gathered with |= because every row has to be drawn; a short-circuiting ||
        // would skip the rows after the one that asked for the menu.
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                open_menu |= row(rows[static_cast<std::size_t>(i)], i);
        clipper.End();
        // Opened and drawn at the list's level, so it stays open while its
        // row scrolls out of view.
        if (open_menu)
            ImGui::OpenPopup(MENU_ID);
        // Runs in every frame, and under the same id stack as OpenPopup, since the popup's id is
        // derived from both the stack and the name.
        menu();
    }

    // True when the row asks for the context menu.
    bool row(const ui::MemberRow& row, int index) {
        const float width = ImGui::GetContentRegionAvail().x;
        const float height = cx_.px(ROW_HEIGHT);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* list = ImGui::GetWindowDrawList();
        if (row.heading()) {
            ImGui::Dummy(ImVec2(width, height));
            const ImFont* f = cx_.font(Family::Bold, 12);
            paint_text(list, f, ImVec2(at.x, at.y + (height - f->FontSize) / 2), u32(heading_colour(row.group)),
                       ui::group_heading(row.group));
            return false;
        }

        const std::string& member = conversation_.members[row.member];
        const std::string_view nick = chat::strip_prefixes(member);
        bool wants_menu = false;
        if (ui::offers_member_menu(c_, member)) {
            ImGui::PushID(index);
            const Click click = clickable(cx_, "##member", ImVec2(width, height), member);
            ImGui::PopID();
            if (click.hovered)
                list->AddRectFilled(click.rect.Min, click.rect.Max, u32(art::COLOR_CONTROL), cx_.px(6));
            if (click.pressed)
                cx_.request(ui::RunInput{ui::member_click_command(c_, member), true});
            if (click.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                view_.menu_member = member;
                wants_menu = true;
            }
        } else {
            ImGui::Dummy(ImVec2(width, height));
        }

        const ImVec2 after = ImGui::GetCursorScreenPos();
        const float avatar = cx_.px(AVATAR);
        ImGui::SetCursorScreenPos(ImVec2(at.x, IM_FLOOR(at.y + (height - avatar) / 2)));
        nick_avatar(cx_, c_, nick, AVATAR);
        ImGui::SetCursorScreenPos(after);

        const ImFont* f = cx_.font(Family::Bold, 15);
        const art::Rgb colour = ui::is_service_q(c_.target, nick) ? art::COLOR_Q : name_colour(row.group);
        const ImVec2 text_at(at.x + avatar + ImGui::GetStyle().ItemSpacing.x, at.y + (height - f->FontSize) / 2);
        ImGui::PushClipRect(at, ImVec2(at.x + width, at.y + height), true);
        paint_text(list, f, text_at, u32(colour), ui::visible_name(member, name_));
        ImGui::PopClipRect();
        return wants_menu;
    }

    void menu() {
        if (!ImGui::BeginPopup(MENU_ID))
            return;
        // The toolkit closes a pop-up on Escape only with keyboard
        // navigation on; the menu closes itself, and nothing else sees the
        // key while it is open.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            return;
        }
        for (const ui::MemberMenuEntry& entry : ui::MEMBER_MENU) {
            const std::string label(entry.label);
            if (ImGui::MenuItem(label.c_str()))
                cx_.request(ui::MemberCommand{entry.command, view_.menu_member});
            cx_.note_item(label);
        }
        ImGui::EndPopup();
    }

    std::string name_;  // the visible form of a member's name
};

}  // namespace

void draw_members(ui::ChatWindow& w, Context& cx) { MemberList(w, cx).draw(); }

}  // namespace snakko::window
