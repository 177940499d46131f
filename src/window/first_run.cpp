// The first-run screen: a card in the middle of the dark window that asks
// for the nick and creates the main connection.

#include "ui/first_run.hpp"
#include "window/layout.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

namespace snakko::window {
namespace {

constexpr float CARD_WIDTH = 424;
constexpr float CARD_RADIUS = 18;
// The card's width less the 28 points of padding that card_column puts on each side: 424 - 2 * 28
// = 368. Changing one of the three means changing the others.
constexpr float COLUMN = 368;
constexpr float BANNER_HEIGHT = 101;
constexpr float LOGO = 31;
constexpr float BUTTON_HEIGHT = 44;
constexpr float BUTTON_RADIUS = 10;
constexpr std::string_view BUTTON = "Gå ind i #danmark";

// The clickable item comes first because it reserves the space and yields the rectangle and hover
// state that the painting needs. The outline shows while the pointer is over the button or holds
// it down.
bool enter_button(Context& cx) {
    const Click click = clickable(cx, BUTTON, cx.px(COLUMN, BUTTON_HEIGHT));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float radius = cx.px(BUTTON_RADIUS);
    draw->AddRectFilled(click.rect.Min, click.rect.Max, u32(art::COLOR_ACCENT_STRONG), radius);
    if (click.hovered || click.held)
        draw->AddRect(click.rect.Min, click.rect.Max, u32(art::COLOR_ACCENT), radius, 0, cx.px(1));
    centred_text(cx, click.rect, BUTTON, art::Family::Bold, 16, art::COLOR_TEXT);
    return click.pressed;
}

// The card's column; true when the user submitted.
bool card_column(ui::ChatWindow& w, Context& cx) {
    Frame inner(cx, {{28, 19}, std::nullopt, 0, std::nullopt, cx.px(CARD_WIDTH)});

    const Label name{"Snakkonet", art::Family::Bold, 20, art::COLOR_ACCENT};
    Row brand(cx, std::max(cx.px(LOGO), item_size(cx, name).y));
    // Moves the cursor to the logo's place in the row. The Dummy then takes up the space in the
    // layout, while the picture is painted separately into the position saved before it.
    brand.left(cx.px(LOGO, LOGO));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(cx.px(LOGO, LOGO));
    draw_picture(cx.art().logo, ImRect(at, at + cx.px(LOGO, LOGO)));
    brand.left(cx, name);
    brand.end();

    gap(cx, 6);
    label(cx, "Vælg dit nick", art::Family::Bold, 29, art::COLOR_TEXT);
    wrapped_label(cx, "Vi husker det på denne pc og åbner #danmark, hver gang du starter Snakko.", 15,
                  art::COLOR_MUTED, cx.px(COLUMN));
    gap(cx, 12);

    const Label caption{"Dit nick", art::Family::Bold, 14, art::COLOR_TEXT};
    const LinkLabel choose{"Vælg for mig", 14, art::COLOR_ACCENT};
    Row nick_row(cx, std::max(item_size(cx, caption).y, item_size(cx, choose).y));
    nick_row.left(cx, caption);
    // Handled before the field below is drawn, so the field already works on the state that the
    // suggestion leaves.
    if (nick_row.right(cx, choose))
        ui::suggest_nick(w);
    nick_row.end();

    TextField field;
    field.id = "##nick";
    // The nick is typed into the same string that the dialogs' text field edits.
    field.text = &w.dialog_text;
    field.hint = "fx nord";
    field.points = 18;
    field.padding = {12, 9};
    field.width = cx.px(COLUMN);
    field.max_characters = ui::NICK_FIELD_CHARACTERS;
    const FieldResult typed = text_field(cx, field, w.focus_request);
    // Runs before dialog_message is read, so whatever the edit does to the message shows in this
    // same frame.
    if (typed.edited)
        ui::first_run_edited(w);

    // Either the error or the rule stands here, never both, and neither depends on the button
    // below.
    if (!w.dialog_message.empty())
        wrapped_label(cx, w.dialog_message, 13, art::COLOR_ERROR, cx.px(COLUMN));
    else
        wrapped_label(cx, ui::FIRST_RUN_RULE, 13, art::COLOR_MUTED, cx.px(COLUMN));
    gap(cx, 12);
    // Drawn in a statement of its own. Written as `typed.entered || enter_button(cx)`, the button
    // would be skipped and vanish in the frame where Enter is pressed.
    const bool pressed = enter_button(cx);
    return pressed || typed.entered;
}

}  // namespace

void draw_first_run(ui::ChatWindow& w, Context& cx) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    { Shell background(art::COLOR_BG_DARK); }

    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is fixed, and a height of 0 leaves the card to fit its content, for example when
    // an error wraps to a second line.
    ImGui::SetNextWindowSize(ImVec2(cx.px(CARD_WIDTH), 0));
    // With no padding on the window itself, the banner can reach the card's edges. The column gets
    // its margins from the Frame in card_column instead.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, cx.px(CARD_RADIUS));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, cx.px(1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, art::to_vec4(art::COLOR_BG_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, art::to_vec4(art::COLOR_BORDER));
    bool submitted = false;
    if (ImGui::Begin("##first_run_card", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav)) {
        art::draw_banner(cx.art().coast, cx.px(BANNER_HEIGHT), cx.px(CARD_RADIUS));
        submitted = card_column(w, cx);
    }
    // Unlike EndPopup, End must be called whatever Begin returned, so it stands outside the block.
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);

    // Submitted only after the card is closed and the styles are popped. frame chose this screen
    // before drawing it, so an accepted nick needs one more frame to show its result, while a
    // refused one asks for none here.
    if (submitted && ui::submit_first_run(w))
        cx.request_repaint();
}

}  // namespace snakko::window
