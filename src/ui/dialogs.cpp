/*
 * Supplies the dialogs' texts and turns a submitted form into a command, a topic line, an account
 * request or a new connection. submit_dialog is the centre: it reads dialog_kind and dialog_text
 * from the shared ChatWindow, and a refusal leaves the dialog open with its reason in
 * dialog_message. choose_preset takes the same path after filling the field. Commands go to the
 * connection shown at that moment, so nothing here keeps a connection between calls.
 */
#include "ui/dialogs.hpp"

#include "irc/unicode.hpp"
#include "ui/actions.hpp"
#include "ui/conversation_view.hpp"
#include "ui/nick_style.hpp"

#include <utility>

namespace snakko::ui {

FormTexts form_texts(DialogKind kind, bool register_mode) noexcept {
    switch (kind) {
    case DialogKind::JoinChannel:
        return {"Kanalnavn", "#mixdk", "Gå ind"};
    case DialogKind::Account:
        return {"Nick", "nord", register_mode ? REGISTER_CHOICE : LOGIN_CHOICE};
    case DialogKind::AddNetwork:
        return {"Eller skriv en IRC-server med TLS", EXAMPLE_ADDRESS, "Forbind"};
    case DialogKind::Commands:
        return {};
    case DialogKind::PrivateMessage:
        return {"Nick", "luna", "Åbn samtale"};
    case DialogKind::ChangeNick:
        return {"Nyt nick", "nord", "Skift nick"};
    case DialogKind::ChannelTopic:
        return {"Emne", "Fredagsmix kl. 20", "Gem"};
    }
    return {};
}

std::string add_network_intro(std::string_view nick) {
    std::string text = "Forbind som ";
    text += nick;
    text += " på et ekstra netværk";
    return text;
}

std::vector<std::string_view> help_entries() {
    std::vector<std::string_view> entries;
    std::string_view rest = chat::HELP_TEXT;
    for (;;) {
        // Three spaces separate the entries: "/a x   /b" gives "/a x" and "/b", while single
        // spaces stay inside an entry. The last entry has no gap after it, so substr takes the
        // whole rest and the loop ends.
        const auto gap = rest.find("   ");
        entries.push_back(rest.substr(0, gap));
        if (gap == std::string_view::npos)
            break;
        rest.remove_prefix(gap + 3);
    }
    return entries;
}

bool submit_dialog(ChatWindow& w) {
    if (!w.dialog_kind || w.connections.empty())
        return false;
    const DialogKind kind = *w.dialog_kind;
    if (kind == DialogKind::Commands)
        return false;  // no field and no button: nothing to submit

    // A click on the button took the field's focus: it gets it back, so the
    // correction can be typed at once.
    auto refuse = [&w](std::string_view message) {
        w.dialog_message = message;
        w.focus_request = true;
        return false;
    };
    const std::string text(irc::trim(w.dialog_text));
    if (text.empty())
        return refuse(FIELD_MESSAGE);

    chat::ChatConnection& c = shown_connection(w);
    // Only a topic may hold white space inside; a nick such as "luna hej" would add a second word
    // to the command built below.
    if (kind != DialogKind::ChannelTopic && irc::contains_white_space(text))
        return refuse(FIELD_MESSAGE);

    switch (kind) {
    case DialogKind::ChannelTopic:
        // To the channel the dialog was opened for, wherever the selection
        // is now; gone channels get nothing.
        if (chat::find_conversation(c, w.topic_channel))
            chat::send_line(c, "TOPIC " + w.topic_channel + " :" + text);
        break;
    case DialogKind::JoinChannel:
        // "mixdk" becomes "/join #mixdk"; a text that already counts as a channel name is passed
        // on as typed.
        chat::execute_input(c, (chat::is_channel_name(text) ? "/join " : "/join #") + text);
        break;
    case DialogKind::Account: {
        if (w.password.empty())
            return refuse(PASSWORD_MESSAGE);
        // The password leaves the field whatever happens next.
        const std::string password = std::exchange(w.password, {});
        // After a refusal here the nick is still in the field, but the password must be typed
        // again.
        if (!chat::send_account_command(c, w.register_mode, text, password))
            return refuse(ACCOUNT_MESSAGE);
        break;
    }
    case DialogKind::AddNetwork:
        if (auto connected = connect_network(w, text); !connected)
            return refuse(connected.error().text);
        break;
    case DialogKind::PrivateMessage:
        chat::execute_input(c, "/query " + text);
        break;
    case DialogKind::ChangeNick:
        chat::execute_input(c, "/nick " + text);
        break;
    case DialogKind::Commands:
        return false;
    }
    w.dialog_kind.reset();
    w.focus_request = true;
    return true;
}

// Needs the network dialog to be open, since submit_dialog goes by dialog_kind.
bool choose_preset(ChatWindow& w, const PresetNetwork& preset) {
    w.dialog_text = std::string(preset.address);
    return submit_dialog(w);
}

// With the own nick "nord", a row "@Nord" gets no menu: the prefix is stripped first and ASCII
// case is ignored.
bool offers_member_menu(const chat::ChatConnection& c, std::string_view member) noexcept {
    const std::string_view nick = chat::strip_prefixes(member);
    return !is_service_q(c.target, nick) && !irc::ascii_iequals(nick, c.nick);
}

void run_member_command(ChatWindow& w, std::string_view command, std::string_view member) {
    std::string line = "/";
    line += command;
    line += ' ';
    line += chat::strip_prefixes(member);
    chat::execute_input(shown_connection(w), line);
    w.focus_request = true;
}

}  // namespace snakko::ui
