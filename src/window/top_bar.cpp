// The top bar and the connection rail.

#include "ui/shell.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

constexpr float BAR_ROW_HEIGHT = 34;  // the logo; every other item is lower
constexpr float LOGO = 34;
constexpr float RAIL_BUTTON = 44;
constexpr float RAIL_LOGO = 30;
constexpr float RAIL_ADD_BUTTON = 43;
constexpr float RAIL_SPACING = 13;

// Submits no layout item, so a tooltip that follows still refers to the clickable before it.
void picture(const art::Picture& p, const ImRect& rect) {
    ImGui::GetWindowDrawList()->AddImage(p.texture, rect.Min, rect.Max);
}

// "Snakko" in COLOR_TEXT and "net" in COLOR_ACCENT as one label.
ImVec2 word_mark_size(const Context& cx) { return text_size(cx, "Snakkonet", art::Family::Bold, 23); }

// Text painted on the draw list takes no room in the layout, so the Dummy at the end claims it,
// with the size the caller gave to Row::left.
void word_mark(const Context& cx) {
    ImFont* font = cx.font(art::Family::Bold, 23);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    constexpr std::string_view first = "Snakko";
    constexpr std::string_view second = "net";
    draw->AddText(font, font->FontSize, at, u32(art::COLOR_TEXT), first.data(), first.data() + first.size());
    const float first_width = text_size(cx, first, art::Family::Bold, 23).x;
    draw->AddText(font, font->FontSize, ImVec2(at.x + first_width, at.y), u32(art::COLOR_ACCENT), second.data(),
                  second.data() + second.size());
    ImGui::Dummy(word_mark_size(cx));
}

// Places at most one item at the right end of the row. Each case reserves its cell with the size
// function that matches the widget, because Row::right moves the cursor to where that widget then
// draws; None leaves the right edge free for the next item.
void account_area(ui::ChatWindow& w, Context& cx, Row& row) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    switch (ui::account_control(c)) {
    case ui::AccountControl::Reconnect:
        row.right(action_button_size(cx, "Forbind igen"));
        if (action_button(cx, "Forbind igen", true))
            cx.request(ui::Reconnect{});
        break;
    case ui::AccountControl::LogIn:
        row.right(action_button_size(cx, "Log ind"));
        if (action_button(cx, "Log ind", false))
            cx.request(ui::LogIn{});
        break;
    case ui::AccountControl::AccountLabel: {
        // The dereference relies on account_control picking this case only when the connection has
        // an account.
        const std::string text = ui::account_label(*c.account);
        row.right(text_size(cx, text, art::Family::Proportional, 13));
        label(cx, text, art::Family::Proportional, 13, art::COLOR_GOOD);
        break;
    }
    case ui::AccountControl::None:
        break;
    }
}

}  // namespace

// Fills the row from both ends. Presses on the logo, the links and the account buttons become
// requests through cx, while choice_label writes w.irc_view directly.
void draw_top_bar(ui::ChatWindow& w, Context& cx) {
    Row row(cx, std::max(cx.px(art::MIN_WIDGET_HEIGHT), cx.px(BAR_ROW_HEIGHT)));

    row.left(cx.px(LOGO, LOGO));
    const Click logo = clickable(cx, "##logo", cx.px(LOGO, LOGO), "Snakkonet");
    picture(cx.art().logo, logo.rect);
    tooltip(cx, "Snakkonet");
    if (logo.pressed)
        cx.request(ui::ShowConnection{0});

    row.left(word_mark_size(cx));
    word_mark(cx);

    // A gap of 14, the separator in its own narrow cell, a gap of 4.
    row.skip_left(cx.px(14));
    row.left(ImVec2(cx.px(6), row.height()));
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + ImVec2(cx.px(3), 0));
    vertical_separator(cx, row.height());
    row.skip_left(cx.px(4));

    struct Link {
        std::string_view label;
        ui::Request request;
    };
    // The label is also the button's ImGui identity, so two links must not share one.
    const Link links[] = {
        {"Netværk  +", ui::OpenDialog{ui::DialogKind::AddNetwork}},
        {"Kanalliste", ui::RunInput{"/list"}},
        {"Hjælp", ui::OpenDialog{ui::DialogKind::Commands}},
    };
    for (const Link& link : links) {
        row.left(text_button_size(cx, link.label, 14));
        if (text_button(cx, link.label, 14, art::COLOR_MUTED))
            cx.request(link.request);
    }

    // Right-hand items are placed from the edge inwards: on screen this reads Social, IRC,
    // account, from left to right.
    account_area(w, cx, row);
    row.skip_right(cx.px(12));
    row.right(choice_label_size(cx, "IRC"));
    choice_label(cx, w.irc_view, true, "IRC");
    row.right(choice_label_size(cx, "Social"));
    choice_label(cx, w.irc_view, false, "Social");
    row.end();
}

void draw_rail(ui::ChatWindow& w, Context& cx) {
    // Only the vertical spacing changes: 44-point buttons with 13 between them repeat every 57
    // points. The PopStyleVar at the end must match this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, cx.px(RAIL_SPACING)));
    const float column = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < w.connections.size(); ++i) {
        const chat::ChatConnection& c = w.connections[i];
        const bool shown = i == w.shown;
        const std::string name = ui::display_name(c.target);
        // Each item sends the cursor back to the line start, so every button is centred anew: 44
        // pixels in a column of 61 leave 17, and half of that, cut to whole pixels, is 8.
        ImGui::SetCursorPosX(x + IM_FLOOR((column - cx.px(RAIL_BUTTON)) / 2));
        // The index keeps the identities apart when two connections have the same name. Only
        // `frame` grows on hover; the initial, the logo and the dot use click.rect and stay still.
        const Click click = clickable(cx, "##rail" + std::to_string(i), cx.px(RAIL_BUTTON, RAIL_BUTTON), name);
        // A hovered button grows by one point, the toolkit's usual hint.
        const ImRect frame = click.hovered ? ImRect(click.rect.Min - cx.px(1, 1), click.rect.Max + cx.px(1, 1))
                                           : click.rect;
        // 22 is half of the 44-point button, which rounds it to a circle; the shown connection
        // gets a squarer 14.
        const float radius = cx.px(shown ? 14 : 22);
        draw->AddRectFilled(frame.Min, frame.Max, u32(shown ? art::COLOR_BORDER : art::COLOR_CONTROL), radius);
        draw->AddRect(frame.Min, frame.Max, u32(shown ? art::COLOR_ACCENT : art::COLOR_BORDER), radius, 0, cx.px(1));
        if (chat::is_snakko_target(c.target)) {
            const ImVec2 half = cx.px(RAIL_LOGO / 2, RAIL_LOGO / 2);
            picture(cx.art().logo, ImRect(click.rect.GetCenter() - half, click.rect.GetCenter() + half));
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
        // Asks about the last submitted item, so nothing that submits one may come between
        // clickable and here.
        tooltip(cx, name);
        if (click.pressed)
            cx.request(ui::ShowConnection{i});
    }

    ImGui::SetCursorPosX(x + IM_FLOOR((column - cx.px(RAIL_ADD_BUTTON)) / 2));
    const Click add = clickable(cx, "##rail_add", cx.px(RAIL_ADD_BUTTON, RAIL_ADD_BUTTON), "+");
    const ImRect frame = add.hovered ? ImRect(add.rect.Min - cx.px(1, 1), add.rect.Max + cx.px(1, 1)) : add.rect;
    // 22 is more than half of 43, and the draw list limits a radius to what fits the rectangle.
    draw->AddRectFilled(frame.Min, frame.Max, u32(art::COLOR_CONTROL), cx.px(22));
    centred_text(cx, add.rect, "+", art::Family::Proportional, 24, art::COLOR_ACCENT);
    tooltip(cx, "Forbind til en IRC-server");
    if (add.pressed)
        cx.request(ui::OpenDialog{ui::DialogKind::AddNetwork});
    ImGui::PopStyleVar();
}

}  // namespace snakko::window
