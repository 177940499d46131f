// First versions of the conversation view: plain lines, a plain member list
// and one input field, enough to chat.

#include "window/conversation_view.hpp"

#include "irc/unicode.hpp"
#include "ui/nick_style.hpp"
#include "window/widgets.hpp"

#include <imgui_stdlib.h>

#include <string>

namespace snakko::window {
namespace {

// With shown 1 and selected 3, "members" becomes "members1/3". The slash keeps pairs such as 1, 12
// and 11, 2 apart.
std::string scope_id(const ui::ChatWindow& w, const char* what) {
    return std::string(what) + std::to_string(w.shown) + "/" + std::to_string(ui::shown_connection(w).selected);
}

}  // namespace

void draw_messages(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    ImGui::BeginChild(scope_id(w, "messages").c_str(), ImVec2(0, 0), false);
    ImGui::PushFont(cx.font(w.irc_view ? art::Family::Monospace : art::Family::Proportional, 14));
    // Zero wraps at the window's right edge rather than at a fixed column.
    ImGui::PushTextWrapPos(0);
    for (const chat::ChatLine& line : conversation.lines) {
        std::string text = "[" + line.time + "]  ";
        if (!line.sender.empty())
            text += "<" + line.sender + "> ";
        text += line.text;
        const art::Rgb color = line.text.starts_with("!") ? art::COLOR_ERROR
                               : line.sender.empty()       ? art::COLOR_MUTED
                                                           : art::COLOR_TEXT;
        ImGui::PushStyleColor(ImGuiCol_Text, art::to_vec4(color));
        // Drawn unformatted, so a percent sign in a chat line stays plain text.
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    // Follows new lines only while the view is at the bottom; a reader who has scrolled up stays
    // put. The maximum still reflects the previous frame's content, so lines added now do not
    // defeat the test. It must come after the loop, because the scroll target is the current
    // cursor position.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

void draw_members(ui::ChatWindow& w, Context& cx) {
    const chat::ChatConnection& c = ui::shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    label(cx, "ONLINE    " + std::to_string(conversation.members.size()), art::Family::Bold, 13, art::COLOR_MUTED);
    gap(cx, 8);
    horizontal_separator(cx);
    ImGui::BeginChild(scope_id(w, "members").c_str(), ImVec2(0, 0), false);
    for (std::size_t i = 0; i < conversation.members.size(); ++i) {
        const std::string& member = conversation.members[i];
        const std::string_view nick = chat::strip_prefixes(member);
        // The index keeps the identities of entries with equal text apart.
        ImGui::PushID(static_cast<int>(i));
        // The button comes first in the condition so that it is drawn for each member, even those
        // whose click does nothing: Q and the user's own nick.
        if (text_button(cx, member, 15, ui::nick_color(nick, c.nick)) && nick != "Q" &&
            !irc::ascii_iequals(nick, c.nick))
            cx.request(ui::RunInput{"/query " + std::string(nick), true});
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void draw_input(ui::ChatWindow& w, Context& cx) {
    chat::ChatConnection& c = ui::shown_connection(w);
    chat::Conversation& conversation = c.conversations[c.selected];
    FontScope font(cx, w.irc_view ? art::Family::Monospace : art::Family::Proportional, w.irc_view ? 15 : 16);
    // While a dialog is up the request is left alone, so the dialog's field can take it. The focus
    // call applies to the next widget and so must precede the input field.
    if (!w.dialog_kind && w.focus_request) {
        ImGui::SetKeyboardFocusHere();
        w.focus_request = false;
    }
    const std::string placeholder = c.selected == 0 ? "Skriv en kommando \u2026" : "Skriv i " + conversation.name + " \u2026";
    ImGui::SetNextItemWidth(-1);
    // The field edits the conversation's own input_text, so an unsent draft stays with its
    // conversation. Enter only files a request; the line is submitted once this panel is closed.
    if (ImGui::InputTextWithHint(scope_id(w, "##input").c_str(), placeholder.c_str(), &conversation.input_text,
                                 ImGuiInputTextFlags_EnterReturnsTrue) &&
        !w.dialog_kind)
        cx.request(ui::SubmitInput{});
}

}  // namespace snakko::window
