#pragma once
// The conversation view: the message view (central panel), the member list
// (right panel, channels only) and the input line (bottom panel) of the
// selected conversation of the shown connection. Their text is painted with
// the small widgets' rich_text and paint_text.
//
// Scroll positions and the field's focus belong to widget identities made of
// the shown connection's index and the selected conversation's index, so
// each conversation keeps its own.

#include "ui/conversation_view.hpp"
#include "ui/window_state.hpp"
#include "window/context.hpp"
#include "window/imgui.hpp"


namespace snakko::window {

// For its scope, the widget identities of the shown connection's selected
// conversation, so scroll positions and the field's state are its own.
class ConversationIds {
public:
    explicit ConversationIds(const ui::ChatWindow& w) {
        ImGui::PushID(static_cast<int>(w.shown));
        ImGui::PushID(static_cast<int>(ui::shown_connection(w).selected));
    }
    ~ConversationIds() {
        ImGui::PopID();
        ImGui::PopID();
    }
    ConversationIds(const ConversationIds&) = delete;
    ConversationIds& operator=(const ConversationIds&) = delete;
};

// What each panel of the view draws from: the shown connection and its
// selected conversation, taken once per frame.
class ConversationPanel {
protected:
    ConversationPanel(ui::ChatWindow& w, Context& cx)
        : w_(w), cx_(cx), view_(w.conversation_view), c_(ui::shown_connection(w)),
          conversation_(c_.conversations[c_.selected]) {}

    ui::ChatWindow& w_;
    Context& cx_;
    ui::ConversationViewState& view_;
    chat::ChatConnection& c_;
    chat::Conversation& conversation_;
};

// Welcome block and lines; the welcome buttons request their dialogs.
void draw_messages(ui::ChatWindow& w, Context& cx);  // messages.cpp
// A click requests "/query nick", the context menu a member command.
void draw_members(ui::ChatWindow& w, Context& cx);  // members.cpp
// Enter and "Send" request the submission of the line, "+" the channel dialog.
void draw_input(ui::ChatWindow& w, Context& cx);  // input.cpp

}  // namespace snakko::window
