// The side list: banner, connection title and status, the conversations of
// the shown connection in two sections, and the identity strip.

#include "ui/shell.hpp"
#include "window/layout.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

// These sizes are in points. cx.px turns them into pixels where a position or a cell is worked
// out, while draw_avatar and content_panel_height are handed the plain point value, so a size
// already converted must not be passed to those two.
constexpr float BANNER_HEIGHT = 101;
constexpr float ENTRY_HEIGHT = 34;
constexpr float IDENTITY_AVATAR = 34;

// draw_side_list uses this one style both to work out the strip's height and to open its panel.
// The two have to agree, or the room taken at the bottom would not match what is drawn there.
const PanelStyle IDENTITY{"identity", {10, 10}, art::COLOR_BG_DARK, Side::Bottom, Measured::Identity};
const PanelStyle CONVERSATIONS{"conversations", {10, 3}, art::COLOR_BG_PANEL, std::nullopt, std::nullopt, true};

void title_and_status(const Context& cx, const chat::ChatConnection& c) {
    Frame frame(cx, {{15, 7}, art::COLOR_BG_PANEL, 0, std::nullopt, ImGui::GetContentRegionAvail().x});
    const std::string name = ui::display_name(c.target);
    truncated_label(cx, name, art::Family::Bold, 20, art::COLOR_TEXT, ImGui::GetContentRegionAvail().x);
    tooltip(cx, name);

    const std::string_view status = ui::status_text(c);
    const ImVec2 text = text_size(cx, status, art::Family::Proportional, 13);
    // The row is as high as the taller of the text and the 10-point dot cell, so the dot keeps its
    // room beside a low line of text.
    Row row(cx, std::max(text.y, cx.px(10)));
    row.left(cx.px(9, 10));
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    // Shapes put on the draw list take no room in the layout; the dummy item reserves the cell
    // that the circle is then painted into.
    ImGui::Dummy(cx.px(9, 10));
    // A radius of 4 around (4.5, 5) in the 9 by 10 cell leaves half a point at the sides and one
    // above and below. The colour follows `registered`, so a connection that is still signing on
    // shows the error colour.
    ImGui::GetWindowDrawList()->AddCircleFilled(cell + cx.px(4.5f, 5), cx.px(4),
                                                u32(c.registered ? art::COLOR_GOOD : art::COLOR_ERROR));
    row.left(text);
    label(cx, status, art::Family::Proportional, 13, art::COLOR_MUTED);
    row.end();
}

// The whole strip is one click target, laid down first; the cursor then goes back to `start`, and
// the avatar, nick and status are placed over it by hand.
void identity_strip(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const std::string_view status = ui::identity_status(c);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const Click row = clickable(cx, "##identity", ImVec2(width, cx.px(IDENTITY_AVATAR)), "Skift nick");
    tooltip(cx, "Skift nick");
    if (row.pressed)
        cx.request(ui::OpenDialog{ui::DialogKind::ChangeNick});

    ImGui::SetCursorScreenPos(start);
    draw_avatar(cx, c.nick, c.nick, IDENTITY_AVATAR);
    const float nick_height = text_size(cx, c.nick, art::Family::Bold, 14).y;
    const float status_height = text_size(cx, status, art::Family::Proportional, 12).y;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Centres the two text lines and the gap between them on the avatar. With an avatar of 34
    // pixels, a nick of 14, a gap of 4 and a status of 12, the 4 pixels left over put the text 2
    // below the top.
    const float top = start.y + IM_FLOOR((cx.px(IDENTITY_AVATAR) - nick_height - spacing - status_height) / 2);
    const float x = start.x + cx.px(IDENTITY_AVATAR) + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    truncated_label(cx, c.nick, art::Family::Bold, 14, art::COLOR_TEXT, start.x + width - x);
    // After an item the cursor returns to the left edge of the window's content. Only x is set
    // again here; y stays where the nick's label left it.
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    label(cx, status, art::Family::Proportional, 12, art::COLOR_MUTED);
    // Ends on an item with the strip's full size, so the layout goes on below the strip wherever
    // the labels left the cursor.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, cx.px(IDENTITY_AVATAR)));
}

// The index is the conversation's place in c.conversations. It makes the widget's ID, so entries
// with equal labels do not clash, and it must be valid for the list as it is in this frame.
void entry(Context& cx, const chat::ChatConnection& c, const ui::SideEntry& e) {
    const float width = ImGui::GetContentRegionAvail().x;
    const Click cell = clickable(cx, "##entry" + std::to_string(e.index), ImVec2(width, cx.px(ENTRY_HEIGHT)), e.label);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (e.index == c.selected)
        draw->AddRectFilled(cell.rect.Min, cell.rect.Max, u32(art::COLOR_ACCENT_STRONG), cx.px(6));
    else if (cell.hovered)
        draw->AddRectFilled(cell.rect.Min, cell.rect.Max, u32(art::COLOR_CONTROL), cx.px(6));
    ImFont* font = cx.font(art::Family::Proportional, 16);
    const float y = cell.rect.Min.y + IM_FLOOR((cell.rect.GetHeight() - font->FontSize) / 2);
    // The right limit of the label. In a cell ending at 200 at scale 1 it is 198; a badge 20 wide
    // starts at 172 and moves the limit to 168, so the label never runs under the badge.
    float right = cell.rect.Max.x - cx.px(2);
    // Unread lines that name the own nick: their count at the right end.
    if (!e.badge.empty()) {
        const ImVec2 pill = count_badge_size(cx, e.badge);
        const float x = IM_FLOOR(cell.rect.Max.x - cx.px(8) - pill.x);
        count_badge(cx, ImVec2(x, IM_FLOOR(cell.rect.GetCenter().y - pill.y / 2)), e.badge);
        right = x - cx.px(4);
    }
    const ImVec4 clip(cell.rect.Min.x + cx.px(2), cell.rect.Min.y + cx.px(2), right, cell.rect.Max.y - cx.px(2));
    // A long label is cut by the clip rectangle without an ellipsis; the tooltip below holds the
    // conversation's name.
    draw->AddText(font, font->FontSize, ImVec2(cell.rect.Min.x + cx.px(10), y),
                  u32(e.unread ? art::COLOR_ACCENT : art::COLOR_TEXT), e.label.data(), e.label.data() + e.label.size(),
                  0.0f, &clip);
    tooltip(cx, c.conversations[e.index].name);
    if (cell.pressed)
        cx.request(ui::SelectConversation{e.index});
}

void section(Context& cx, const chat::ChatConnection& c, const ui::SideSection& s) {
    const ImVec2 heading = text_size(cx, s.heading, art::Family::Bold, 12);
    const ImVec2 plus = text_button_size(cx, "+", 20);
    Row row(cx, std::max(heading.y, plus.y));
    row.left(heading);
    label(cx, s.heading, art::Family::Bold, 12, art::COLOR_MUTED);
    row.right(plus);
    // Each section draws the same "+", so the heading goes into the ID to keep the buttons apart.
    // Two sections with the same heading would clash.
    ImGui::PushID(s.heading.data(), s.heading.data() + s.heading.size());
    const bool add = text_button(cx, "+", 20, art::COLOR_MUTED);
    tooltip(cx, s.add_tooltip);
    ImGui::PopID();
    row.end();
    if (add)
        cx.request(ui::OpenDialog{s.add_dialog});

    for (const ui::SideEntry& e : s.entries)
        entry(cx, c, e);
    // The order of the test matters: text_button both draws the button and reports the click, so a
    // section that offers no new conversation does not draw it.
    if (s.offers_new_conversation && text_button(cx, "Ny samtale", 14, art::COLOR_MUTED))
        cx.request(ui::OpenDialog{ui::DialogKind::PrivateMessage});
    gap(cx, 10);
}

}  // namespace

void draw_side_list(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    art::draw_banner(cx.art().coast, cx.px(BANNER_HEIGHT), 0);
    title_and_status(cx, c);
    horizontal_separator(cx);

    // The identity strip keeps the bottom; the conversations scroll above it.
    ImGuiWindow* panel = ImGui::GetCurrentWindow();
    // The toolkit has already moved the cursor past the separator by the item spacing; taking that
    // back lets the list start right below the line.
    const ImVec2 top = ImGui::GetCursorScreenPos() - ImVec2(0, ImGui::GetStyle().ItemSpacing.y);
    Layout rest(ImRect(ImVec2(panel->Pos.x, top.y), panel->Pos + panel->Size));
    // The strip is taken before rest.rest() is read for the conversations, which therefore end
    // where the strip begins.
    const ImRect strip = rest.take(Side::Bottom, content_panel_height(cx, IDENTITY, IDENTITY_AVATAR));
    {
        // The braces end this panel before the identity panel opens; the two are siblings, not
        // nested.
        Panel list(cx, CONVERSATIONS, rest.rest());
        for (const ui::SideSection& s : ui::side_sections(c))
            section(cx, c, s);
    }
    {
        Panel identity(cx, IDENTITY, strip);
        identity_strip(w, cx);
    }
}

}  // namespace snakko::window
