// The tab bar and the conversation header.

#include "irc/house.hpp"
#include "irc/unicode.hpp"
#include "ui/links.hpp"
#include "ui/selection.hpp"
#include "ui/shell.hpp"
#include "window/conversation_view.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace snakko::window {
namespace {

constexpr float TITLE_HEIGHT = 30;
// In points. With no more room than this left in the header, the subtitle is left out, and its
// topic menu with it.
constexpr float MIN_SUBTITLE_ROOM = 30;
constexpr float WHEEL_STEP = 40;

// The width in points, so that the choice to show the member count does not depend on the
// monitor's scale.
float main_width_points(const Context& cx) { return cx.points(ImGui::GetMainViewport()->Size.x); }

constexpr const char* TOPIC_MENU_ID = "##topic_menu";
constexpr std::string_view ELLIPSIS = "\u2026";

// Measures at the font's own size, on one line without wrapping. Both ends of the text are passed,
// so the view need not end in a null character.
float text_width(const ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// The longest prefix of `text` no wider than `room`, whole characters only.
std::size_t fitting_bytes(const ImFont* font, std::string_view text, float room) {
    float x = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // At least one byte is taken each round; a length of zero would keep the loop from ending.
        const std::size_t length = std::max<std::size_t>(irc::utf8_char_length(text, at), 1);
        // Widths are added up character by character. With characters 10 wide and room for 25, the
        // third brings x to 30, and the result is the bytes of the first two.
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
    ImFont* f = cx.font(art::Family::Proportional, 13);
    const std::string_view text = subtitle.text;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Click click = clickable(cx, "##subtitle", ImVec2(width, f->FontSize), subtitle.text);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool cut = text_width(f, text) > width;
    // When the text is too wide, room for the ellipsis is set aside first: at a width of 100 and
    // an ellipsis of 8, the runs must end within 92.
    const float limit = at.x + (cut ? width - text_width(f, ELLIPSIS) : width);
    float x = at.x;
    std::optional<std::size_t> hovered;
    std::size_t next = 0;
    for (std::size_t begin = 0; begin < text.size() && x < limit;) {
        const bool link = next < links.size() && links[next].begin == begin;
        // A run ends at the end of its link, at the start of the next link, or at the end of the
        // text. With 20 bytes and one link at 5 to 12, the runs are 0 to 5, 5 to 12 and 12 to 20.
        const std::size_t end = link ? links[next].end : next < links.size() ? links[next].begin : text.size();
        const std::string_view part = text.substr(begin, end - begin);
        const std::string_view shown = part.substr(0, fitting_bytes(f, part, limit - x));
        const float w = text_width(f, shown);
        const ImU32 colour = u32(link ? art::COLOR_ACCENT : art::COLOR_MUTED);
        paint_text(list, f, ImVec2(x, at.y), colour, shown);
        if (link) {
            const ImRect rect(ImVec2(x, at.y), ImVec2(x + w, at.y + f->FontSize));
            // Notes the whole address as the text, even where the rectangle covers only the part
            // that fitted.
            cx.note_rect(text.substr(begin, end - begin), rect.Min, rect.Max);
            if (click.hovered && rect.Contains(ImGui::GetIO().MousePos)) {
                hovered = next;
                const float y = IM_FLOOR(rect.Max.y - cx.px(1));
                list->AddRectFilled(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y + std::max(1.0f, IM_FLOOR(cx.px(1)))),
                                    colour);
            }
            ++next;
        }
        x += w;
        // A shortened run means the room is used up. Going on could place a narrow later run after
        // the gap, as if nothing were missing.
        if (shown.size() < part.size())
            break;
        begin = end;
    }
    // x stands right after the last character drawn, so the ellipsis follows it directly, inside
    // the room set aside above.
    if (cut)
        paint_text(list, f, ImVec2(x, at.y), u32(art::COLOR_MUTED), ELLIPSIS);
    if (hovered) {
        // Taken from the full text and not from the run as drawn, so an address cut by the
        // ellipsis still opens whole.
        const std::string_view written = text.substr(links[*hovered].begin, links[*hovered].end - links[*hovered].begin);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (const auto address = ui::link_address(written))
            show_tooltip(cx, *address);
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
    // Tested against a rectangle instead of the last item, so the menu works the same over a plain
    // topic and over one with links. The window test keeps a pop-up lying on top from passing its
    // clicks through.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup(TOPIC_MENU_ID);
    // Runs in every frame the topic is drawn, since an open pop-up has to be submitted again each
    // time; EndPopup belongs only to a BeginPopup that returned true.
    if (!ImGui::BeginPopup(TOPIC_MENU_ID))
        return;
    const std::string label(ui::COPY_TOPIC_LABEL);
    if (ImGui::MenuItem(label.c_str()))
        ImGui::SetClipboardText(topic.c_str());
    cx.note_item(label);
    ImGui::EndPopup();
}

}  // namespace

void draw_tab_bar(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const float height = std::max(action_button_size(cx, "X").y, text_button_size(cx, "\u00D7", 18).y);
    const float width = ImGui::GetContentRegionAvail().x;
    // The scroll bar only takes room when the tabs do not fit.
    const bool scrolls = cx.measured(Measured::TabRowWidth, 0) > width;
    // The row's width was stored at the end of an earlier draw, so the bar appears or goes one
    // frame after the tabs stop or start fitting. The child grows by the bar's height, and the
    // tabs keep theirs.
    const float bar = scrolls ? ImGui::GetStyle().ScrollbarSize : 0;
    ImGui::BeginChild("tabs", ImVec2(width, height + bar), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The wheel scrolls the row sideways.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0)
        ImGui::SetScrollX(ImGui::GetScrollX() - ImGui::GetIO().MouseWheel * cx.px(WHEEL_STEP));
    // This position moves with the scrolling just as CursorMaxPos does, so their difference below
    // is the row's width however far it is scrolled.
    const float start = ImGui::GetCursorScreenPos().x;
    Row row(cx, height);
    for (std::size_t i = 0; i < c.conversations.size(); ++i) {
        // Every closing button has the same text, and two tabs may share a label; the index keeps
        // their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string tab = ui::tab_label(c.conversations[i]);
        const std::string badge = ui::mention_badge(c.conversations[i]);
        row.left(action_button_size(cx, tab, badge));
        if (action_button(cx, tab, i == c.selected, 0, badge))
            cx.request(ui::SelectConversation{i});
        // CloseTab carries no index, so ui::tab_closes has to pick out the same tab that the
        // request will close.
        if (ui::tab_closes(c, i)) {
            row.left(text_button_size(cx, "\u00D7", 18));
            if (text_button(cx, "\u00D7", 18, art::COLOR_MUTED))
                cx.request(ui::CloseTab{});
            tooltip(cx, "Luk fanen");
        }
        ImGui::PopID();
    }
    // Has to come before EndChild: afterwards the current window is the parent, whose CursorMaxPos
    // says nothing about the tabs.
    cx.measure(Measured::TabRowWidth, IM_FLOOR(ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - start));
    row.end();
    ImGui::EndChild();
}

// The title and separator are placed from the left, then the member count, the Q part and the
// subtitle from the right. The subtitle comes last because it takes what room the others leave.
// c.selected must index an existing conversation.
void draw_header(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    const bool channel = chat::is_channel_name(conversation.name);
    const float available = ImGui::GetContentRegionAvail().x;

    // Measured from fixed sample texts, so the header keeps its height whether or not the buttons
    // are shown for this conversation.
    Row row(cx, std::max({cx.px(TITLE_HEIGHT), action_button_size(cx, "Invitér Q").y,
                          text_button_size(cx, "0", 13).y}));
    const std::string title = ui::header_title(conversation);
    const float text_width = cx.points(text_size(cx, title, art::Family::Bold, 19).x);
    // header_title_width works in points, so both widths are converted on the way in and its
    // answer is turned back into pixels.
    const float title_width = cx.px(ui::header_title_width(title, cx.points(available), text_width));
    row.left(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(title_width, cx.px(TITLE_HEIGHT)));
        const float line = cx.font(art::Family::Bold, 19)->FontSize;
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + IM_FLOOR((cx.px(TITLE_HEIGHT) - line) / 2)));
        truncated_label(cx, title, art::Family::Bold, 19, art::COLOR_TEXT, title_width);
        // The label covers only part of the cell. A second dummy over the full cell becomes the
        // last item, so the tooltip answers anywhere in it.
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
            // Q is already in the channel, so this is a plain label with nothing to click;
            // otherwise the same place holds the button that invites it.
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
        // No wider than the text, so a short subtitle sits at the right end: 120 pixels of text in
        // 300 of room take 120, while in 80 they take 80 and are cut.
        const float width = std::min(row.room(), text_size(cx, subtitle.text, art::Family::Proportional, 13).x);
        const float line = cx.font(art::Family::Proportional, 13)->FontSize;
        row.right(ImVec2(width, line));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Only a topic is searched for addresses; any other subtitle gets an empty list and takes
        // the plain branch.
        const chat::TextRanges links = subtitle.is_topic ? ui::find_links(subtitle.text) : chat::TextRanges{};
        if (!links.empty()) {
            subtitle_with_links(cx, subtitle, links, width);
        } else {
            truncated_label(cx, subtitle.text, art::Family::Proportional, 13, art::COLOR_MUTED, width);
            tooltip(cx, subtitle.text);
            if (subtitle.opens_topic) {
                // The label itself takes no clicks, so a click target of the same size is laid
                // over it, and only where there is a topic dialog to open.
                ImGui::SetCursorScreenPos(at);
                if (clickable(cx, "##subtitle", ImVec2(width, line), subtitle.text).pressed)
                    cx.request(ui::OpenDialog{ui::DialogKind::ChannelTopic});
            }
        }
        // Uses the `at` and `width` from before either branch drew, since the cursor has moved on
        // by now.
        if (subtitle.is_topic)
            topic_menu(cx, subtitle.text, ImRect(at, at + ImVec2(width, line)));
    }
    row.end();
}

}  // namespace snakko::window
