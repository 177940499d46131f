// The dialog host and the seven dialog forms.

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"
#include "window/panels.hpp"
#include "window/widgets.hpp"

#include <string>

namespace snakko::window {
namespace {

constexpr const char* DIALOG = "##dialog";
constexpr float WIDTH = 370;

// What the form tells the host about this frame.
struct FormState {
    // Starts true and is only ever cleared, by the close button in title_row. The host tests it
    // before the other two fields, so closing wins over a submission in the same frame.
    bool open = true;
    bool submitted = false;
    // Points at an element of ui::PRESET_NETWORKS, not at a copy, so the host can still read it
    // after form has returned.
    const ui::PresetNetwork* preset = nullptr;  // a preset button was pressed
};

void title_row(Context& cx, ui::DialogKind kind, FormState& state) {
    const Label title{ui::dialog_title(kind), art::Family::Bold, 19, art::COLOR_TEXT};
    const TextButton close{"\u00D7", 20, art::COLOR_MUTED};
    // The row needs its height before anything is placed in it, so both items are measured first
    // and the taller one decides.
    Row row(cx, std::max(item_size(cx, title).y, item_size(cx, close).y));
    row.left(cx, title);
    if (row.right(cx, close))
        state.open = false;
    row.end();
}

void caption(const Context& cx, std::string_view text) { label(cx, text, art::Family::Bold, 14, art::COLOR_TEXT); }

void hint(const Context& cx, std::string_view text) { wrapped_label(cx, text, 13, art::COLOR_MUTED, cx.px(WIDTH)); }

// Edits w.dialog_text in place and returns true when the text was entered. The dialog's pending
// focus request is handed over here, which makes this the field that receives it.
bool field(Context& cx, ui::ChatWindow& w, const char* placeholder) {
    TextField f;
    f.id = "##dialog_text";
    f.text = &w.dialog_text;
    f.hint = placeholder;
    f.width = cx.px(WIDTH);
    return text_field(cx, f, w.focus_request).entered;
}

bool password_field(Context& cx, ui::ChatWindow& w) {
    TextField f;
    f.id = "##password";
    f.text = &w.password;
    f.width = cx.px(WIDTH);
    f.password = true;
    bool no_focus = false;  // only the name field takes the dialog's focus
    return text_field(cx, f, no_focus).entered;
}

// Shows the error, if there is one, directly above the button. The button only ever sets
// `submitted`, so an Enter already recorded by a field is kept when the button was not pressed.
void message_and_button(Context& cx, ui::ChatWindow& w, std::string_view button, FormState& state) {
    if (!w.dialog_message.empty())
        wrapped_label(cx, w.dialog_message, 13, art::COLOR_ERROR, cx.px(WIDTH));
    gap(cx, 4);
    if (action_button(cx, button, true, cx.px(WIDTH)))
        state.submitted = true;
}

// The explanation appears only while the connection has a pending invitation. Both choices work on
// w.register_mode, and form asks for its texts after this call, so the texts follow the mode as it
// stands once this row is drawn.
void account_extras_before(Context& cx, ui::ChatWindow& w) {
    if (ui::shown_connection(w).pending_invite)
        wrapped_label(cx, ui::Q_EXPLANATION, 15, art::COLOR_MUTED, cx.px(WIDTH));
    const ChoiceLabel log_in{w.register_mode, false, ui::LOGIN_CHOICE};
    Row choice(cx, item_size(cx, log_in).y);
    choice.left(cx, log_in);
    choice.left(cx, ChoiceLabel{w.register_mode, true, ui::REGISTER_CHOICE});
    choice.end();
}

void add_network_extras_before(Context& cx, ui::ChatWindow& w, FormState& state) {
    wrapped_label(cx, ui::add_network_intro(ui::shown_connection(w).nick), 15, art::COLOR_MUTED, cx.px(WIDTH));
    for (const ui::PresetNetwork& preset : ui::PRESET_NETWORKS) {
        // Every preset button is drawn even after one reports a press. The choice is only recorded
        // here, and the host acts on it after the whole form is done.
        if (action_button(cx, ui::preset_label(preset), false, cx.px(WIDTH)))
            state.preset = &preset;
    }
    gap(cx, 4);
}

void commands_list(const Context& cx) {
    for (std::string_view entry : ui::help_entries())
        label(cx, entry, art::Family::Monospace, 14, art::COLOR_TEXT);
    gap(cx, 6);
    hint(cx, ui::COMMANDS_HINT);
}

// Lays out one dialog from top to bottom and reports through `state` what the user did. It never
// closes or submits anything itself, so the window state that decides the layout is not torn down
// halfway through.
void form(ui::ChatWindow& w, Context& cx, ui::DialogKind kind, FormState& state) {
    // The form's width; every row below fits inside it.
    ImGui::Dummy(ImVec2(cx.px(WIDTH), 0));
    title_row(cx, kind, state);
    gap(cx, 6);
    // The command list has no field and no button, so `submitted` and `preset` stay unset and the
    // only thing the host can do with this dialog is close it.
    if (kind == ui::DialogKind::Commands) {
        commands_list(cx);
        return;
    }
    if (kind == ui::DialogKind::Account)
        account_extras_before(cx, w);
    if (kind == ui::DialogKind::AddNetwork)
        add_network_extras_before(cx, w, state);

    const ui::FormTexts texts = ui::form_texts(kind, w.register_mode);
    caption(cx, texts.caption);
    // The field takes its hint as a C string, so this copy supplies the terminating null. It has
    // to live until field returns.
    const std::string placeholder(texts.placeholder);
    if (field(cx, w, placeholder.c_str()))
        state.submitted = true;

    if (kind == ui::DialogKind::JoinChannel && chat::is_snakko_target(ui::shown_connection(w).target))
        hint(cx, ui::JOIN_HINT);
    if (kind == ui::DialogKind::Account) {
        hint(cx, ui::PASSWORD_HINT);
        // Enter in the password field submits the same as Enter in the name field or a press on
        // the button.
        if (password_field(cx, w))
            state.submitted = true;
    }
    message_and_button(cx, w, texts.button, state);
}

}  // namespace

// Needs w.dialog_kind to be set on entry, because it is dereferenced below without a test. The
// dialog is drawn first, and then at most one action is carried out: close, choose a preset or
// submit.
void draw_dialog_host(ui::ChatWindow& w, Context& cx) {
    // BeginPopupModal draws nothing for a pop-up that was not opened, so the first frame of a
    // dialog opens it here. Later frames find it open and leave it alone.
    if (!ImGui::IsPopupOpen(DIALOG))
        ImGui::OpenPopup(DIALOG);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 on both axes puts the dialog's middle, not its corner, at the viewport's
    // centre. Setting it every frame keeps it centred when the window or the form changes size.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, cx.px(20, 16));
    // A modal takes the window values, not the pop-up ones.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, cx.px(12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, cx.px(1));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, art::to_vec4(art::COLOR_BG_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, art::to_vec4(art::COLOR_BORDER));
    const bool drawn = ImGui::BeginPopupModal(DIALOG, nullptr,
                                              ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Popped before the test of `drawn` so that both ways out leave the style stacks balanced, and
    // so that pop-ups opened inside the form do not inherit these values.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (!drawn)
        return;
    // The backdrop is there at once; the toolkit would fade it in over frames
    // that an idle window never draws.
    ImGui::GetCurrentContext()->DimBgRatio = 1.0f;

    FormState state;
    form(w, cx, *w.dialog_kind, state);

    // One rectangle serves both the recorded panel and the test for a click outside it.
    const ImRect dialog(ImGui::GetWindowPos(), ImGui::GetWindowPos() + ImGui::GetWindowSize());
    cx.note_rect("panel:dialog", dialog.Min, dialog.Max);
    // A click in the frame the dialog appears in was aimed at something else.
    const bool backdrop = !ImGui::IsWindowAppearing() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                          !dialog.Contains(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left]);
    // Escape belongs to a pop-up above the dialog while one is open.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
                        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    // The order settles frames with several signals. Enter in the field together with a click on
    // the backdrop closes the dialog and submits nothing.
    if (!state.open || backdrop || escape)
        ui::close_dialog(w);
    else if (state.preset)
        ui::choose_preset(w, *state.preset);
    else if (state.submitted)
        ui::submit_dialog(w);
    // The actions above tell the outcome through dialog_kind. If it is still set, the pop-up stays
    // open and the form is drawn again next frame. CloseCurrentPopup has to come before EndPopup,
    // since it acts on the pop-up being built.
    if (!w.dialog_kind)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace snakko::window
