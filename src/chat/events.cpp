// Turns what the network task reports into changes of a ChatConnection: Danish
// lines, member lists, topics, the own nick and the account state.

#include "chat/connection.hpp"

#include "irc/line.hpp"
#include "irc/unicode.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace snakko::chat {
namespace {

using irc::IrcMessage;

std::string str(std::string_view s) { return std::string(s); }

bool is_me(const ChatConnection& c, std::string_view nick) { return irc::ascii_iequals(nick, c.nick); }

void to_status(ChatConnection& c, std::string text) { push_line(c.conversations[0], {}, std::move(text)); }

Conversation* conversation_named(ChatConnection& c, std::string_view name) {
    const auto index = find_conversation(c, name);
    return index ? &c.conversations[*index] : nullptr;
}

void take_own_nick(ChatConnection& c, std::string_view nick) {
    if (is_acceptable_nick(c.target, nick))
        c.nick = str(nick);
}

void on_closed(ChatConnection& c, const std::string& reason) {
    c.registered = false;
    c.disconnected = true;
    c.account.reset();
    for (Conversation& conversation : c.conversations) {
        conversation.members.clear();
        members_changed(conversation);
    }
    notify(c, "Afbrudt \u00b7 " + reason);
}

void recover_nick(ChatConnection& c, std::string_view refusal) {
    if (c.rename_attempts == 0)
        c.nick_conflict = NickConflict{c.nick, refusal.find("registreret") != std::string_view::npos};
    ++c.rename_attempts;
    c.nick = temporary_nick();
    c.temporary_nicks.push_back(c.nick);
    send_line(c, "NICK " + c.nick);
}

bool is_temporary(const ChatConnection& c, std::string_view nick) {
    return std::any_of(c.temporary_nicks.begin(), c.temporary_nicks.end(),
                       [&](const std::string& made) { return irc::ascii_iequals(made, nick); });
}

// An own PART or KICK: the tab goes, the status conversation never does.
void leave_channel(ChatConnection& c, std::string_view channel) {
    if (const auto index = find_conversation(c, channel); index && *index != 0)
        remove_conversation(c, *index);
}

void on_join(ChatConnection& c, const IrcMessage& m) {
    const std::string_view channel = m.param(0);
    if (is_me(c, m.source)) {
        select_conversation(c, open_conversation(c, channel));
        notify(c, "Du er nu i " + str(channel) + ".");
    } else {
        add_message(c, channel, {}, "*** " + str(m.source) + " kom ind i " + str(channel) + ".");
    }
    // The join check is exact on purpose: a member listed as "@bob" is the same
    // entry as a JOIN from "bob", but "Bob" is somebody else to this list.
    Conversation& conversation = c.conversations[open_conversation(c, channel)];
    const bool present = std::any_of(conversation.members.begin(), conversation.members.end(),
                                     [&](const std::string& member) { return strip_prefixes(member) == m.source; });
    if (!present) {
        conversation.members.push_back(str(m.source));
        members_changed(conversation);
    }
}

void on_leave(ChatConnection& c, std::string_view channel, std::string_view leaver) {
    Conversation* conversation = conversation_named(c, channel);
    if (!conversation)
        return;
    if (std::erase_if(conversation->members, [&](const std::string& member) { return member_matches(member, leaver); }))
        members_changed(*conversation);
    add_message(c, channel, {}, "*** " + str(leaver) + " forlod " + str(channel) + ".");
}

void on_quit(ChatConnection& c, std::string_view source) {
    for (Conversation& conversation : c.conversations) {
        auto& members = conversation.members;
        const auto it = std::find_if(members.begin(), members.end(),
                                     [&](const std::string& member) { return member_matches(member, source); });
        if (it == members.end())
            continue;
        members.erase(it);
        members_changed(conversation);
        push_line(conversation, {}, "*** " + str(source) + " gik offline.");
    }
}

// Renames conversation `index`; when another conversation already has the new
// name, the renamed one is merged into it instead, so names stay unique and
// every operation by name reaches the conversation the user means.
void rename_conversation(ChatConnection& c, std::size_t index, std::string_view name) {
    std::size_t into = 0;
    for (std::size_t i = 1; i < c.conversations.size() && into == 0; ++i)
        if (i != index && same_name(c, c.conversations[i].name, name))
            into = i;
    if (into == 0) {
        c.conversations[index].name = str(name);
        return;
    }
    Conversation& merged = c.conversations[into];
    Conversation& renamed = c.conversations[index];
    merged.name = str(name);
    for (ChatLine& line : renamed.lines) {
        if (merged.lines.size() >= MAX_LINES)
            merged.lines.pop_front();
        merged.lines.push_back(std::move(line));
    }
    merged.unread += renamed.unread;
    const std::size_t selected = c.selected;
    if (!renamed.input_text.empty() && (merged.input_text.empty() || selected == index))
        merged.input_text = std::move(renamed.input_text);
    c.conversations.erase(c.conversations.begin() + static_cast<std::ptrdiff_t>(index));
    if (into > index)
        --into;
    if (selected == index)
        select_conversation(c, into);  // the view follows the lines
    else if (selected > index)
        c.selected = selected - 1;  // the same conversation, one place earlier
}

void on_nick(ChatConnection& c, std::string_view source, std::string_view new_nick) {
    for (Conversation& conversation : c.conversations) {
        auto& members = conversation.members;
        const auto it = std::find_if(members.begin(), members.end(),
                                     [&](const std::string& member) { return member_matches(member, source); });
        if (it != members.end()) {
            const std::size_t prefix = it->size() - strip_prefixes(*it).size();
            *it = it->substr(0, prefix) + str(new_nick);
            members_changed(conversation);
            push_line(conversation, {}, "*** " + str(source) + " hedder nu " + str(new_nick) + ".");
        }
    }
    if (const auto index = find_conversation(c, source))
        rename_conversation(c, *index, new_nick);
    if (is_me(c, source) && is_acceptable_nick(c.target, new_nick)) {
        c.nick = str(new_nick);
        if (is_snakko_target(c.target) && !is_temporary(c, new_nick))
            c.nick_to_save = c.nick;
    }
}

// Other networks only announce a mode change, so the member list is asked
// for; one NAMES per channel at a time, and the changes that arrive while it
// is answered are covered by one more after its 366.
void request_names(ChatConnection& c, std::string_view channel) {
    const auto index = find_conversation(c, channel);
    if (!index)
        return;
    Conversation& conversation = c.conversations[*index];
    if (conversation.names_requested) {
        conversation.names_again = true;
        return;
    }
    conversation.names_requested = send_line(c, "NAMES " + str(channel));
}

void names_answered(ChatConnection& c, Conversation& conversation) {
    if (!conversation.names_requested)
        return;
    conversation.names_requested = false;
    if (std::exchange(conversation.names_again, false))
        conversation.names_requested = send_line(c, "NAMES " + conversation.name);
}

void on_line(ChatConnection& c, std::string_view line) {
    const IrcMessage m = irc::parse_line(line);
    const std::string& cmd = m.command;
    const bool snakko = is_snakko_target(c.target);

    if (cmd == "001") {
        c.registered = true;
        take_own_nick(c, m.param(0));
        to_status(c, str(m.last()));
        if (snakko) {
            if (c.rename_attempts == 0)
                c.nick_to_save = c.nick;
            send_line(c, "JOIN #danmark");
        } else {
            notify(c, "Forbundet. Skriv /join #kanal for at gå ind i en kanal.");
        }
        return;
    }
    if (cmd == "900" && snakko) {
        c.account = str(m.param(1));
        notify(c, str(m.last()));
        if (c.pending_invite) {
            const std::string channel = std::move(*c.pending_invite);
            c.pending_invite.reset();
            send_line(c, "INVITE Q " + channel);
        }
        return;
    }
    if (cmd == "353") {
        if (Conversation* conversation = conversation_named(c, m.param(2))) {
            if (!conversation->pending_names)
                conversation->pending_names.emplace();
            std::string_view names = m.last();
            while (!names.empty()) {
                const std::size_t start = names.find_first_not_of(" \t");
                if (start == std::string_view::npos)
                    break;
                names.remove_prefix(start);
                const std::size_t end = names.find_first_of(" \t");
                conversation->pending_names->push_back(str(names.substr(0, end)));
                names.remove_prefix(end == std::string_view::npos ? names.size() : end);
            }
        }
        return;
    }
    if (cmd == "366") {
        Conversation* conversation = conversation_named(c, m.param(1));
        if (conversation && conversation->pending_names) {
            std::vector<std::string> names = std::move(*conversation->pending_names);
            conversation->pending_names.reset();
            sort_members(names);
            conversation->members = std::move(names);
            members_changed(*conversation);
        }
        if (conversation)
            names_answered(c, *conversation);
        return;
    }
    if (cmd == "332") {
        if (Conversation* conversation = conversation_named(c, m.param(1)))
            conversation->topic = str(m.last());
        return;
    }
    if (cmd == "311") {
        notify(c, str(m.param(1)) + " \u00b7 " + str(m.param(2)) + "@" + str(m.param(3)) + " \u00b7 " + str(m.last()));
        return;
    }
    if (cmd == "322") {
        to_status(c, str(m.param(1)) + "   \u00b7   " + str(m.param(2)) + " online   \u00b7   " + str(m.last()));
        return;
    }
    if (cmd == "433") {
        notify(c, "Nicket er optaget. Prøv /nick nytNavn.");
        return;
    }
    if (cmd == "400" && snakko && !c.registered && c.rename_attempts < 3) {
        recover_nick(c, m.last());
        return;
    }
    if (cmd == "JOIN") {
        on_join(c, m);
        return;
    }
    if (cmd == "PART") {
        if (is_me(c, m.source))
            leave_channel(c, m.param(0));
        else
            on_leave(c, m.param(0), m.source);
        return;
    }
    if (cmd == "KICK") {
        if (is_me(c, m.param(1))) {
            leave_channel(c, m.param(0));
            notify(c, "Du blev fjernet fra " + str(m.param(0)) + " af " + str(m.source) + ".");
        } else {
            on_leave(c, m.param(0), m.param(1));
        }
        return;
    }
    if (cmd == "QUIT") {
        on_quit(c, m.source);
        return;
    }
    if (cmd == "NICK") {
        on_nick(c, m.source, m.param(0));
        return;
    }
    if (cmd == "MODE" && is_channel_name(m.param(0))) {
        std::string modes;
        for (std::size_t i = 1; i < m.params.size(); ++i) {
            if (i > 1)
                modes += ' ';
            modes += m.params[i];
        }
        add_message(c, m.param(0), {}, "*** " + str(m.source) + " satte " + modes);
        // The local server sends fresh names after every mode change.
        if (!snakko)
            request_names(c, m.param(0));
        return;
    }
    if (cmd == "TOPIC") {
        if (Conversation* conversation = conversation_named(c, m.param(0))) {
            conversation->topic = str(m.last());
            add_message(c, m.param(0), {}, "*** " + str(m.source) + " ændrede emnet til " + str(m.last()));
        }
        return;
    }
    if (cmd == "NOTICE" || cmd == "ERROR") {
        notify(c, str(m.source) + "  " + str(m.last()));
        return;
    }
    if (cmd == "PRIVMSG" && !m.source.empty()) {
        const std::string_view target = m.param(0);
        const std::string_view conversation =
            (is_me(c, m.source) || is_channel_name(target)) ? target : m.source;
        add_message(c, conversation, str(m.source), str(m.last()));
        return;
    }
    if (!cmd.empty() && (cmd.front() == '4' || cmd.front() == '5')) {
        c.pending_invite.reset();
        notify(c, "! " + str(m.last()));
        return;
    }
    if (!m.last().empty())
        to_status(c, str(m.last()));
}

}  // namespace

void process_events(ChatConnection& c, bool shown) {
    c.inactive = !shown;
    while (auto event = c.events.try_receive()) {
        if (event->kind == net::NetEvent::Kind::Closed)
            on_closed(c, event->text);
        else
            on_line(c, event->text);
    }
}

}  // namespace snakko::chat
