/*
 * Creates the window's state and carries out the small changes that dialogs and selections make to
 * it. A window may start without connections, and shown_connection does not check for that, so the
 * dialog functions test for it first. Changes that move the user elsewhere set focus_request,
 * which asks a text field to take the keyboard.
 */
#include "ui/window_state.hpp"

#include "nickname/nick_store.hpp"

#include <utility>

namespace snakko::ui {

std::string_view dialog_title(DialogKind kind) noexcept {
    switch (kind) {
    case DialogKind::JoinChannel:
        return "Åbn kanal";
    case DialogKind::Account:
        return "Konto på Snakkonet";
    case DialogKind::AddNetwork:
        return "Tilføj IRC-netværk";
    case DialogKind::Commands:
        return "Kommandoer";
    case DialogKind::PrivateMessage:
        return "Privat besked";
    case DialogKind::ChangeNick:
        return "Skift nick";
    case DialogKind::ChannelTopic:
        return "Kanalens emne";
    }
    return {};
}

Connector network_connector(std::function<void()> repaint) {
    return [repaint = net::RepaintHandle(std::move(repaint))](net::ConnectionTarget target, std::string nick) {
        return chat::ChatConnection::start(std::move(target), std::move(nick), repaint);
    };
}

std::unique_ptr<ChatWindow> make_chat_window(Connector connect, int argc, const char* const* argv) {
    auto w = std::make_unique<ChatWindow>(std::move(connect));
    w->initial_target = net::initial_target(argc, argv);
    // Without a stored nick no connection is made and the list stays empty; initial_target is kept
    // for a later connect.
    if (auto nick = nickname::load_nick(w->initial_target))
        w->connections.push_back(w->connector(w->initial_target, std::move(*nick)));
    return w;
}

chat::ChatConnection& shown_connection(ChatWindow& w) { return w.connections[w.shown]; }
const chat::ChatConnection& shown_connection(const ChatWindow& w) { return w.connections[w.shown]; }

std::string display_name(const net::ConnectionTarget& target) {
    // Local and Shared both give a null pointer here and so share one name.
    if (const auto* irc = std::get_if<net::Irc>(&target))
        return irc->host + ":" + std::to_string(irc->port);
    return "Snakkonet";
}

void open_dialog(ChatWindow& w, DialogKind kind) {
    // Cleared before the kind is looked at, so kinds without a prefill, and a window without
    // connections, open with an empty field.
    w.dialog_text.clear();
    if (!w.connections.empty()) {
        const chat::ChatConnection& c = shown_connection(w);
        if (kind == DialogKind::Account || kind == DialogKind::ChangeNick)
            w.dialog_text = c.nick;
        else if (kind == DialogKind::ChannelTopic) {
            w.dialog_text = c.conversations[c.selected].topic;
            w.topic_channel = c.conversations[c.selected].name;
        }
    }
    w.password.clear();
    w.dialog_message.clear();
    w.dialog_kind = kind;
    w.focus_request = true;
}

void close_dialog(ChatWindow& w) {
    // Only the shown connection's invitation is dropped; the guard lets a dialog close before
    // there is any connection.
    if (!w.connections.empty())
        shown_connection(w).pending_invite.reset();
    w.password.clear();
    w.dialog_kind.reset();
    w.focus_request = true;
}

// Needs at least one connection, as it goes through shown_connection.
void select_conversation(ChatWindow& w, std::size_t index) {
    chat::select_conversation(shown_connection(w), index);
    w.focus_request = true;
}

// The index is stored unchecked and must be below connections.size(), because shown_connection
// uses it directly.
void show_connection(ChatWindow& w, std::size_t index) {
    w.shown = index;
    w.focus_request = true;
}

}  // namespace snakko::ui
