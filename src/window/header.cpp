// The conversation header: the title, the member count, Q's state or its
// invitation, and the topic with its addresses.

#include "irc/house.hpp"
#include "irc/unicode.hpp"
#include "ui/bars_and_lists.hpp"
#include "ui/links.hpp"
#include "ui/nick_style.hpp"
#include "ui/selection.hpp"
#include "window/conversation_view.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace snakko::window {
namespace {

constexpr float TITLE_HEIGHT = 30;
constexpr float MIN_SUBTITLE_ROOM = 30;

constexpr const char* TOPIC_MENU_ID = "##topic_menu";
constexpr std::string_view ELLIPSIS = "\u2026";

// The longest prefix of `text` no wider than `room`, whole characters only.
std::size_t fitting_bytes(const ImFont* font, std::string_view text, float room) {
    // Adds up character widths until the next one would pass `room`. With a room of 20 and ASCII
    // characters 8 wide, the sums run 8, 16, 24, so the answer is 2. Empty text gives 0.
    float x = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // At least one byte per step, since a length of 0 would leave `at` where it is and the
        // loop would never end.
        const std::size_t length = std::max<std::size_t>(irc::utf8_char_length(text, at), 1);
        x += text_width(font, text.substr(at, length));
        if (x > room)
            break;
        at += length;
    }
    return at;
}

// A topic that holds addresses: one line of plain and link runs cut with
// "…" where it ends; a click on an address opens it, anywhere else the
// topic dialog.
void subtitle_with_links(Context& cx, const ui::Subtitle& subtitle, const chat::TextRanges& links, float width) {
    // The whole line is one clickable item, and the link under the pointer is found while
    // painting. `links` must be in ascending order without overlaps, because the loop walks it
    // once with `next`.
    ImFont* f = cx.font(art::Family::Proportional, 13);
    const std::string_view text = subtitle.text;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Click click = clickable(cx, "##subtitle", ImVec2(width, f->FontSize), subtitle.text);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool cut = text_width(f, text) > width;
    // When the text is too wide, room for the ellipsis is set aside first. In a width of 200 with
    // an ellipsis 10 wide, the runs must end within 190.
    const float limit = at.x + (cut ? width - text_width(f, ELLIPSIS) : width);
    float x = at.x;
    std::optional<std::size_t> hovered;
    std::size_t next = 0;
    for (std::size_t begin = 0; begin < text.size() && x < limit;) {
        const bool link = next < links.size() && links[next].begin == begin;
        // A run ends where its link ends, or where the next link begins, or at the end of the
        // text. A text of 14 bytes with a link from 3 to 11 gives the runs 0-3, 3-11 and 11-14.
        const std::size_t end = link ? links[next].end : next < links.size() ? links[next].begin : text.size();
        const std::string_view part = text.substr(begin, end - begin);
        const std::string_view shown = part.substr(0, fitting_bytes(f, part, limit - x));
        const float w = text_width(f, shown);
        const ImU32 colour = u32(link ? art::COLOR_ACCENT : art::COLOR_MUTED);
        paint_text(list, f, ImVec2(x, at.y), colour, shown);
        if (link) {
            const ImRect rect(ImVec2(x, at.y), ImVec2(x + w, at.y + f->FontSize));
            // Recorded under the full text of the link even when only part of it was painted,
            // while the rectangle covers just the painted part.
            cx.note_rect(text.substr(begin, end - begin), rect.Min, rect.Max);
            if (click.hovered && rect.Contains(ImGui::GetIO().MousePos)) {
                hovered = next;
                // The underline sits inside the bottom of the line. Rounding down keeps it on
                // whole pixels, and the minimum of 1 keeps it from vanishing at scales below 1.
                const float y = IM_FLOOR(rect.Max.y - cx.px(1));
                list->AddRectFilled(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y + std::max(1.0f, IM_FLOOR(cx.px(1)))),
                                    colour);
            }
            ++next;
        }
        x += w;
        // A run that did not fit whole is the last one. Leaving here keeps `x` at the end of what
        // was painted, which is where the ellipsis goes.
        if (shown.size() < part.size())
            break;
        begin = end;
    }
    if (cut)
        paint_text(list, f, ImVec2(x, at.y), u32(art::COLOR_MUTED), ELLIPSIS);
    if (hovered) {
        // Taken from the whole topic, so a link that was cut on screen still opens in full.
        const std::string_view written = text.substr(links[*hovered].begin, links[*hovered].end - links[*hovered].begin);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (const auto address = ui::link_address(written))
            show_tooltip(cx, *address);
        // The request carries the link as written in the topic, and only the tooltip shows the
        // address made from it.
        if (click.pressed)
            cx.request(ui::OpenLink{std::string(written)});
    } else {
        tooltip(cx, subtitle.text);
        if (click.pressed && subtitle.opens_topic)
            cx.request(ui::OpenDialog{ui::DialogKind::ChannelTopic});
    }
}

// The secondary button on the topic offers to copy it whole.
void topic_menu(Context& cx, const std::string& topic, const ImRect& rect) {
    // The rectangle test alone would also react to clicks in a window lying on top of the header,
    // hence the test that this window is hovered.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup(TOPIC_MENU_ID);
    // BeginPopup returns false while the menu is closed, and EndPopup may only follow a true
    // result.
    if (!ImGui::BeginPopup(TOPIC_MENU_ID))
        return;
    const std::string label(ui::COPY_TOPIC_LABEL);
    if (ImGui::MenuItem(label.c_str()))
        ImGui::SetClipboardText(topic.c_str());
    cx.note_item(label);
    ImGui::EndPopup();
}

}  // namespace

void draw_header(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    const bool channel = chat::is_channel_name(conversation.name);
    const float available = ImGui::GetContentRegionAvail().x;

    // The height is fixed in advance as the tallest thing the row can hold, so it does not change
    // when the Q button or the member count comes and goes.
    Row row(cx, std::max({cx.px(TITLE_HEIGHT), action_button_size(cx, "Invitér Q").y,
                          text_button_size(cx, "0", 13).y}));
    const std::string title = ui::header_title(conversation);
    // The width rule works in points, so the measured pixels are converted before the call and the
    // result is converted back after it. This variable hides the text_width function for the rest
    // of the method.
    const float text_width = cx.points(text_size(cx, title, art::Family::Bold, 19).x);
    const float title_width = cx.px(ui::header_title_width(title, cx.points(available), text_width));
    row.left(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
        const float line = cx.font(art::Family::Bold, 19)->FontSize;
        // Centres the line in the title's height. At scale 1, a line of 19 in a height of 30
        // starts floor(5.5) = 5 pixels down.
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + IM_FLOOR((cx.px(TITLE_HEIGHT) - line) / 2)));
        truncated_label(cx, title, art::Family::Bold, 19, art::COLOR_TEXT, title_width);
        // Goes back and lays a second Dummy over the label, so that the last item is the full
        // title block again. The tooltip and the row's next item then go by that block and not by
        // the shorter line of text.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
        tooltip(cx, conversation.name);
    }
    row.left(cx, Separator{row.height()});

    // Items on the right are placed from the edge inwards: the count, then Q, then the subtitle in
    // whatever room is left. Reordering these blocks reorders the header.
    if (channel && ui::member_list_fits(cx.window_width())) {
        const std::string count = ui::member_count_label(conversation.members.size());
        if (row.right(cx, TextButton{count, 13, art::COLOR_MUTED}))
            cx.request(ui::ToggleMembers{});
        tooltip(cx, "Vis eller skjul nicklisten");
    }
    if (channel && ui::is_service_q(c.target, irc::SERVICE_NICK)) {
        // From the cached member index: a scan would cost every frame in a
        // channel of thousands.
        if (w.conversation_view.members.lists(conversation, irc::SERVICE_NICK)) {
            // Q is either listed as a member and shown as a plain label, or missing and offered as
            // a button. The button is drawn as part of evaluating the condition.
            row.right(cx, Label{"Q aktiv", art::Family::Bold, 13, art::COLOR_Q});
        } else if (row.right(cx, ActionButton{"Invitér Q", false})) {
            cx.request(ui::InviteQ{});
        }
    }
    // With 30 points or less to spare, the subtitle is left out altogether, and its click target
    // and menu go with it.
    if (row.room() > cx.px(MIN_SUBTITLE_ROOM)) {
        const ui::Subtitle subtitle = ui::header_subtitle(c);
        // A short text takes only its own width and so sits against the items to its right, while
        // a long one is held to the room left.
        const float width = std::min(row.room(), text_size(cx, subtitle.text, art::Family::Proportional, 13).x);
        const float line = cx.font(art::Family::Proportional, 13)->FontSize;
        row.right(ImVec2(width, line));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Links are looked for only in a real topic. Any other subtitle gets an empty list and
        // takes the plain branch.
        const chat::TextRanges links = subtitle.is_topic ? ui::find_links(subtitle.text) : chat::TextRanges{};
        if (!links.empty()) {
            subtitle_with_links(cx, subtitle, links, width);
        } else {
            truncated_label(cx, subtitle.text, art::Family::Proportional, 13, art::COLOR_MUTED, width);
            tooltip(cx, subtitle.text);
            if (subtitle.opens_topic) {
                // The label has already moved the cursor on, so it is set back to lay the
                // clickable area exactly over the text.
                ImGui::SetCursorScreenPos(at);
                if (clickable(cx, "##subtitle", ImVec2(width, line), subtitle.text).pressed)
                    cx.request(ui::OpenDialog{ui::DialogKind::ChannelTopic});
            }
        }
        // Uses the rectangle computed here rather than the last item, so the menu works the same
        // after either branch.
        if (subtitle.is_topic)
            topic_menu(cx, subtitle.text, ImRect(at, at + ImVec2(width, line)));
    }
    row.end();
}

}  // namespace snakko::window
