/*
 * Runs one whole frame: it updates the window state, then draws the first-run screen if there is
 * no connection, or else the panels and any open dialog. Each panel cuts its strip from the space
 * the earlier ones left, so the order of the calls decides the arrangement. A click's request is
 * applied as soon as its panel is closed, so later panels in the same frame already draw the
 * changed state.
 */
#include "window/frame.hpp"

#include "ui/frame_steps.hpp"
#include "ui/shell.hpp"
#include "window/conversation_view.hpp"
#include "window/layout.hpp"
#include "window/panels.hpp"

namespace snakko::window {
namespace {

using art::COLOR_BG_CHAT;
using art::COLOR_BG_DARK;
using art::COLOR_BG_PANEL;

const PanelStyle TOP_BAR{"top_bar", {16, 8}, COLOR_BG_DARK, Side::Top, Measured::TopBar};
const PanelStyle RAIL{"rail", {9, 13}, COLOR_BG_DARK, Side::Left, std::nullopt};
const PanelStyle SIDE_LIST{"side_list", {0, 0}, COLOR_BG_PANEL, Side::Left, std::nullopt};
const PanelStyle TAB_BAR{"tab_bar", {11, 7}, COLOR_BG_DARK, Side::Bottom, Measured::TabBar};
const PanelStyle MEMBERS{"members", {13, 16}, COLOR_BG_PANEL, Side::Right, std::nullopt};
const PanelStyle HEADER{"header", {17, 11}, COLOR_BG_PANEL, Side::Top, Measured::Header};
const PanelStyle INPUT{"input", {16, 12}, COLOR_BG_CHAT, Side::Bottom, Measured::Input};
const PanelStyle MESSAGES{"messages", {18, 14}, COLOR_BG_CHAT, std::nullopt, std::nullopt};

constexpr float RAIL_WIDTH = 66;
constexpr float MEMBERS_WIDTH = 195;

// Content heights to start from before the first measure (points).
constexpr float TOP_BAR_CONTENT = 34;
// These starting heights matter only until measure has stored a real value for the panel.
constexpr float TAB_BAR_CONTENT = 33;
constexpr float HEADER_CONTENT = 30;
constexpr float INPUT_CONTENT = 44;

using Draw = void (*)(ui::ChatWindow&, Context&);

// Draws one panel, then carries out what a click in it asked for.
void panel(ui::ChatWindow& w, Context& cx, const PanelStyle& style, const ImRect& rect, Draw draw) {
    {
        // The inner scope ends the panel before the request is applied, so no state changes while
        // a draw function is still using it.
        Panel p(cx, style, rect);
        draw(w, cx);
    }
    if (auto request = cx.take_request())
        ui::apply_request(w, *request);
}

// The width of the window's content, in points, read where a rule needs it.
float content_width(const Context& cx) { return cx.points(ImGui::GetMainViewport()->Size.x); }

// The tab bar is taken after the rail and the side list, so it lies to the right of both. The
// header and the input line come after the member list, so they span only the message column.
void draw_panels(ui::ChatWindow& w, Context& cx) {
    // The panels cover all of it.
    Shell shell(std::nullopt);
    Layout layout(shell.rect());
    panel(w, cx, TOP_BAR, layout.take(Side::Top, content_panel_height(cx, TOP_BAR, TOP_BAR_CONTENT)), draw_top_bar);
    panel(w, cx, RAIL, layout.take(Side::Left, cx.px(RAIL_WIDTH)), draw_rail);
    {
        // Looked up here rather than at the top because a click in the rail may just have changed
        // what is shown. Marking comes before the side list, which therefore draws the selected
        // conversation as read.
        chat::ChatConnection& c = ui::shown_connection(w);
        chat::mark_read(c.conversations[c.selected]);
    }
    panel(w, cx, SIDE_LIST, layout.take(Side::Left, cx.px(ui::side_list_width(content_width(cx)))), draw_side_list);
    panel(w, cx, TAB_BAR, layout.take(Side::Bottom, content_panel_height(cx, TAB_BAR, TAB_BAR_CONTENT)),
          draw_tab_bar);
    if (ui::shows_member_list(w, content_width(cx)))
        panel(w, cx, MEMBERS, layout.take(Side::Right, cx.px(MEMBERS_WIDTH)), draw_members);
    panel(w, cx, HEADER, layout.take(Side::Top, content_panel_height(cx, HEADER, HEADER_CONTENT)), draw_header);
    panel(w, cx, INPUT, layout.take(Side::Bottom, content_panel_height(cx, INPUT, INPUT_CONTENT)), draw_input);
    // Comes after all the other panels have applied their requests, so it works on the
    // conversation that draw_messages is about to show.
    ui::follow_view(w);
    panel(w, cx, MESSAGES, layout.rest(), draw_messages);
}

}  // namespace

void frame(ui::ChatWindow& w, Context& cx) {
    // Must come before the test of the connections, so the choice of screen rests on the updated
    // state.
    ui::begin_frame(w);
    if (w.connections.empty()) {
        draw_first_run(w, cx);
        return;
    }
    // Sampled before the panels are drawn, since a click in them can set or clear dialog_kind.
    const bool dialog_was_open = w.dialog_kind.has_value();
    draw_panels(w, cx);
    if (!w.dialog_kind)
        return;
    // A dialog opened by a click in the panels shows from the next frame on.
    if (!dialog_was_open)
        cx.request_repaint();
    else
        draw_dialog_host(w, cx);
}

}  // namespace snakko::window
