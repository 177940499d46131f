// The top bar: the logo and the word mark, the links, the account and the
// view choice.

#include "ui/bars_and_lists.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <algorithm>
#include <string>

namespace snakko::window {
namespace {

constexpr float BAR_ROW_HEIGHT = 34;  // the logo; every other item is lower
constexpr float LOGO = 34;

// "Snakko" in COLOR_TEXT and "net" in COLOR_ACCENT as one label.
ImVec2 word_mark_size(const Context& cx) { return text_size(cx, "Snakkonet", art::Family::Bold, 23); }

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

void account_area(ui::ChatWindow& w, Context& cx, Row& row) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    switch (ui::account_control(c)) {
    case ui::AccountControl::Reconnect:
        if (row.right(cx, ActionButton{"Forbind igen", true}))
            cx.request(ui::Reconnect{});
        break;
    case ui::AccountControl::LogIn:
        if (row.right(cx, ActionButton{"Log ind", false}))
            cx.request(ui::LogIn{});
        break;
    case ui::AccountControl::AccountLabel: {
        const std::string text = ui::account_label(*c.account);
        row.right(cx, Label{text, art::Family::Proportional, 13, art::COLOR_GOOD});
        break;
    }
    case ui::AccountControl::None:
        break;
    }
}

}  // namespace

void draw_top_bar(ui::ChatWindow& w, Context& cx) {
    Row row(cx, std::max(cx.px(art::MIN_WIDGET_HEIGHT), cx.px(BAR_ROW_HEIGHT)));

    row.left(cx.px(LOGO, LOGO));
    const Click logo = clickable(cx, "##logo", cx.px(LOGO, LOGO), "Snakkonet");
    draw_picture(cx.art().logo, logo.rect);
    tooltip(cx, "Snakkonet");
    if (logo.pressed)
        cx.request(ui::ShowConnection{0});

    row.left(word_mark_size(cx));
    word_mark(cx);

    // A gap of 14, the separator in its own narrow cell, a gap of 4.
    row.skip_left(cx.px(14));
    row.left(cx, Separator{row.height()});
    row.skip_left(cx.px(4));

    struct Link {
        std::string_view label;
        ui::Request request;
    };
    const Link links[] = {
        {"Netværk  +", ui::OpenDialog{ui::DialogKind::AddNetwork}},
        {"Kanalliste", ui::RunInput{"/list"}},
        {"Hjælp", ui::OpenDialog{ui::DialogKind::Commands}},
    };
    for (const Link& link : links) {
        if (row.left(cx, TextButton{link.label, 14, art::COLOR_MUTED}))
            cx.request(link.request);
    }

    account_area(w, cx, row);
    row.skip_right(cx.px(12));
    row.right(cx, ChoiceLabel{w.irc_view, true, "IRC"});
    row.right(cx, ChoiceLabel{w.irc_view, false, "Social"});
    row.end();
}

}  // namespace snakko::window
