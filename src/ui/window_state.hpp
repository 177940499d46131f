#pragma once
// The window's interface state that the dialogs and the connection actions
// work on, and the small operations that move it. Interface thread only; no
// toolkit types here, so all of it runs without a display.

#include "chat/model.hpp"
#include "net/connection.hpp"
#include "ui/conversation_view.hpp"
#include "ui/links.hpp"
#include "ui/selection.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace snakko::ui {

enum class DialogKind : std::uint8_t {
    JoinChannel = 0,
    Account = 1,
    AddNetwork = 2,
    Commands = 3,
    PrivateMessage = 4,
    ChangeNick = 5,
    ChannelTopic = 6,
};

std::string_view dialog_title(DialogKind kind) noexcept;

// Creates the ChatConnection for a target and nick. The program's connector
// starts a network task; tests hand in one over queues they hold.
using Connector = std::function<chat::ChatConnection(net::ConnectionTarget, std::string nick)>;

// The connector of the running program: ChatConnection::start with `repaint`.
Connector network_connector(net::RepaintHandle repaint);

struct ChatWindow {
    explicit ChatWindow(Connector connect) : connector(std::move(connect)) {}

    // [0] is the main connection (Local or Shared); others are appended by
    // connect_network and replaced in place by reconnect, never removed.
    std::vector<chat::ChatConnection> connections;
    std::size_t shown = 0;
    std::optional<DialogKind> dialog_kind;
    std::string dialog_text;
    std::string password;
    std::string dialog_message;
    bool register_mode = false;
    bool irc_view = false;
    // The text field that takes keyboard focus clears it.
    bool focus_request = true;
    bool show_members = true;
    // The channel the topic dialog was opened for: a kick may move the
    // selection while it is open, and the topic must not land elsewhere.
    std::string topic_channel;
    // Where the first-run screen connects (Shared, or Local with --local).
    net::ConnectionTarget initial_target = net::Shared{};
    // Caches and scratch storage of the message view, member list and input line.
    ConversationViewState conversation_view;
    // Text selected in the message view; only drawn in the conversation and
    // view it was made in.
    std::optional<TextSelection> selection;
    // Whether the window has the focus, so the user is looking; the loop sets
    // it before each frame.
    bool focused = true;
    // Set by a frame that wants the desktop to draw the user's attention
    // (the taskbar's flash, the urgency hint); the loop takes it.
    bool attention = false;

    Connector connector;
    // Where a clicked address goes: the browser, or what a test records.
    LinkOpener open_link = system_link_opener();
};

// The connection the window shows. Only valid while `connections` is not empty.
chat::ChatConnection& shown_connection(ChatWindow& w);
const chat::ChatConnection& shown_connection(const ChatWindow& w);

// "Snakkonet" for the local and shared server, host + ":" + port for Irc.
std::string display_name(const net::ConnectionTarget& target);

// Fills the text field by kind (own nick, topic of the selected conversation,
// or empty), empties password and message, and asks for focus.
void open_dialog(ChatWindow& w, DialogKind kind);
// Closing without submitting also forgets a waiting invitation of Q.
void close_dialog(ChatWindow& w);
void select_conversation(ChatWindow& w, std::size_t index);
void show_connection(ChatWindow& w, std::size_t index);

}  // namespace snakko::ui
