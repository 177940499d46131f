// Turns what the network task reports into changes of a ChatConnection: Danish
// lines, member lists, topics, the own nick and the account state.

#include "chat/model.hpp"

#include "irc/house.hpp"
#include "irc/line.hpp"
#include "irc/numerics.hpp"
#include "irc/unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace snakko::chat {
namespace {

using irc::IrcMessage;
namespace numeric = irc::numeric;

std::string str(std::string_view s) { return std::string(s); }

// The server's name for us: the own nick, or the one it gave us that this
// client did not take.
bool is_me(const ChatConnection& c, std::string_view nick) {
    return irc::ascii_iequals(nick, c.imposed_nick ? *c.imposed_nick : c.nick);
}

// Conversation 0 is Status. The index needs no check because `leave_channel` refuses to remove
// that entry.
void to_status(ChatConnection& c, std::string text) { push_line(c.conversations[0], {}, std::move(text)); }

// The pointer goes into `c.conversations`, so it must not be used after a call that adds or
// removes a conversation. Null when no conversation has the name.
Conversation* conversation_named(ChatConnection& c, std::string_view name) {
    const auto index = find_conversation(c, name);
    return index ? &c.conversations[*index] : nullptr;
}

// The server names our nick (its welcome, or our own NICK). One this client
// would not send itself is not taken: the current nick stays, Status says
// so, and the server's name is kept so that its later lines about us,
// a sound rename among them, are still known as ours.
bool take_own_nick(ChatConnection& c, std::string_view nick) {
    if (!is_acceptable_nick(c.target, nick)) {
        c.imposed_nick = str(nick);
        to_status(c, "Serveren gav dig nicket \u00ab" + str(nick) + "\u00bb, som ikke kan bruges. Du hedder stadig " +
                         c.nick + ".");
        return false;
    }
    c.imposed_nick.reset();
    c.nick = str(nick);
    return true;
}

void on_closed(ChatConnection& c, const std::string& reason) {
    c.registered = false;
    c.disconnected = true;
    c.account.reset();
    c.imposed_nick.reset();
    for (Conversation& conversation : c.conversations) {
        conversation.members.clear();
        members_changed(conversation);
    }
    notify(c, "Afbrudt \u00b7 " + reason);
}

void recover_nick(ChatConnection& c, std::string_view refusal) {
    // Only the first refusal records the conflict: `c.nick` is then still the nick that was asked
    // for, while later refusals concern a temporary one. The flag is read from the refusal's
    // wording, so this word and the server's text must stay in step.
    if (c.rename_attempts == 0)
        c.nick_conflict = NickConflict{c.nick, refusal.find("registreret") != std::string_view::npos};
    ++c.rename_attempts;
    c.nick = temporary_nick();
    // Remembered so that `on_nick` can tell these from a nick the user chose and never offers one
    // for saving.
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
    // The nick may be listed already. An entry added here lasts until the next complete NAMES
    // answer, which replaces the whole list.
    if (!present) {
        conversation.members.push_back(str(m.source));
        members_changed(conversation);
    }
}

// Somebody else's PART or KICK.
void someone_left(ChatConnection& c, std::string_view channel, std::string_view leaver) {
    // A departure from a channel without a conversation is dropped here, before any line is
    // written.
    Conversation* conversation = conversation_named(c, channel);
    if (!conversation)
        return;
    // Removes every matching entry, where `find_member` would give only the first. The line below
    // is written even if the leaver was not listed.
    if (std::erase_if(conversation->members, [&](const std::string& member) { return member_matches(member, leaver); }))
        members_changed(*conversation);
    add_message(c, channel, {}, "*** " + str(leaver) + " forlod " + str(channel) + ".");
}

// The first member that is `nick` (member_matches), or the end.
std::vector<std::string>::iterator find_member(Conversation& conversation, std::string_view nick) {
    return std::find_if(conversation.members.begin(), conversation.members.end(),
                        [&](const std::string& member) { return member_matches(member, nick); });
}

// QUIT names no channel, so the member lists decide where it is shown: a conversation that does
// not list the nick gets no line.
void on_quit(ChatConnection& c, const IrcMessage& m) {
    const std::string_view source = m.source;
    for (Conversation& conversation : c.conversations) {
        const auto it = find_member(conversation, source);
        if (it == conversation.members.end())
            continue;
        conversation.members.erase(it);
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
        ++merged.lines_stored;
    }
    merged.unread += renamed.unread;
    merged.mentions += renamed.mentions;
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

void on_nick(ChatConnection& c, const IrcMessage& m) {
    const std::string_view source = m.source;
    const std::string_view new_nick = m.param(0);
    for (Conversation& conversation : c.conversations) {
        if (const auto it = find_member(conversation, source); it != conversation.members.end()) {
            const std::size_t prefix = it->size() - strip_prefixes(*it).size();
            *it = it->substr(0, prefix) + str(new_nick);
            members_changed(conversation);
            push_line(conversation, {}, "*** " + str(source) + " hedder nu " + str(new_nick) + ".");
        }
    }
    if (const auto index = find_conversation(c, source))
        rename_conversation(c, *index, new_nick);
    if (is_me(c, source) && take_own_nick(c, new_nick)) {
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
    // The flag takes `send_line`'s answer: if that is false, no reply is awaited and the next mode
    // change asks again.
    conversation.names_requested = send_line(c, "NAMES " + str(channel));
}

void names_answered(ChatConnection& c, Conversation& conversation) {
    if (!conversation.names_requested)
        return;
    // Cleared before asking again, so that the flag describes only the new request. However many
    // changes came in the meantime, they cost one more NAMES.
    conversation.names_requested = false;
    if (std::exchange(conversation.names_again, false))
        conversation.names_requested = send_line(c, "NAMES " + conversation.name);
}

// Setting `registered` also ends nick recovery: from now on `meets` sends a refusal to `on_other`.
void on_welcome(ChatConnection& c, const IrcMessage& m) {
    c.registered = true;
    // Comes before the nick is saved below, so what is saved is the nick the server greeted us
    // with, if acceptable.
    take_own_nick(c, m.param(0));
    to_status(c, str(m.last()));
    if (!is_snakko_target(c.target)) {
        notify(c, "Forbundet. Skriv /join #kanal for at gå ind i en kanal.");
        return;
    }
    // After a refusal the nick in use may be a temporary one, which must not be saved as the
    // user's choice.
    if (c.rename_attempts == 0)
        c.nick_to_save = c.nick;
    send_line(c, "JOIN " + str(irc::HOUSE_CHANNEL));
}

void on_logged_in(ChatConnection& c, const IrcMessage& m) {
    c.account = str(m.param(1));
    notify(c, str(m.last()));
    if (!c.pending_invite)
        return;
    // Moving the text out leaves the optional set, so the reset is needed; without it the next
    // login would send a second INVITE.
    const std::string channel = std::move(*c.pending_invite);
    c.pending_invite.reset();
    send_line(c, "INVITE " + str(irc::SERVICE_NICK) + " " + channel);
}

void on_names(ChatConnection& c, const IrcMessage& m) {
    Conversation* conversation = conversation_named(c, m.param(2));
    if (!conversation)
        return;
    // One answer may span several lines. They are gathered here, apart from `members`, so the list
    // on display stays whole until `on_names_end` replaces it.
    if (!conversation->pending_names)
        conversation->pending_names.emplace();
    std::string_view names = m.last();
    // " @bob  alice" loses its leading blank, gives "@bob", then loses two blanks and gives
    // "alice". Repeated blanks make no empty names, and blanks at the end leave through the break.
    // Prefixes are kept.
    while (!names.empty()) {
        const std::size_t start = names.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        names.remove_prefix(start);
        const std::size_t end = names.find_first_of(" \t");
        conversation->pending_names->push_back(str(names.substr(0, end)));
        // The last name has no blank after it; `end` is then npos, which is beyond what
        // `remove_prefix` may be given.
        names.remove_prefix(end == std::string_view::npos ? names.size() : end);
    }
}

void on_names_end(ChatConnection& c, const IrcMessage& m) {
    Conversation* conversation = conversation_named(c, m.param(1));
    if (!conversation)
        return;
    // An end without any names line before it leaves the members as they are, but still counts as
    // the answer to a request.
    if (conversation->pending_names) {
        std::vector<std::string> names = std::move(*conversation->pending_names);
        conversation->pending_names.reset();
        sort_members(names);
        conversation->members = std::move(names);
        members_changed(*conversation);
    }
    names_answered(c, *conversation);
}

// Sets the topic without writing a line in the conversation, unlike `on_topic`, which reports a
// change somebody made.
void on_topic_reply(ChatConnection& c, const IrcMessage& m) {
    if (Conversation* conversation = conversation_named(c, m.param(1)))
        conversation->topic = str(m.last());
}

void on_whois_user(ChatConnection& c, const IrcMessage& m) {
    notify(c, str(m.param(1)) + " \u00b7 " + str(m.param(2)) + "@" + str(m.param(3)) + " \u00b7 " + str(m.last()));
}

void on_list_entry(ChatConnection& c, const IrcMessage& m) {
    to_status(c, str(m.param(1)) + "   \u00b7   " + str(m.param(2)) + " online   \u00b7   " + str(m.last()));
}

// Only tells the user; no other nick is tried, unlike in `on_refused_nick`.
void on_nick_in_use(ChatConnection& c, const IrcMessage&) { notify(c, "Nicket er optaget. Prøv /nick nytNavn."); }

void on_refused_nick(ChatConnection& c, const IrcMessage& m) { recover_nick(c, m.last()); }

void on_part(ChatConnection& c, const IrcMessage& m) {
    if (is_me(c, m.source))
        leave_channel(c, m.param(0));
    else
        someone_left(c, m.param(0), m.source);
}

// The one who leaves is the second parameter; the source is whoever did the kicking.
void on_kick(ChatConnection& c, const IrcMessage& m) {
    if (!is_me(c, m.param(1))) {
        someone_left(c, m.param(0), m.param(1));
        return;
    }
    leave_channel(c, m.param(0));
    notify(c, "Du blev fjernet fra " + str(m.param(0)) + " af " + str(m.source) + ".");
}

void on_mode(ChatConnection& c, const IrcMessage& m) {
    std::string modes;
    // Parameter 0 is the channel, so "#kanal +o bob" is shown as "+o bob".
    for (std::size_t i = 1; i < m.params.size(); ++i) {
        if (i > 1)
            modes += ' ';
        modes += m.params[i];
    }
    add_message(c, m.param(0), {}, "*** " + str(m.source) + " satte " + modes);
    // The local server sends fresh names after every mode change.
    if (!is_snakko_target(c.target))
        request_names(c, m.param(0));
}

void on_topic(ChatConnection& c, const IrcMessage& m) {
    Conversation* conversation = conversation_named(c, m.param(0));
    if (!conversation)
        return;
    conversation->topic = str(m.last());
    add_message(c, m.param(0), {}, "*** " + str(m.source) + " ændrede emnet til " + str(m.last()));
}

void on_notice(ChatConnection& c, const IrcMessage& m) { notify(c, str(m.source) + "  " + str(m.last())); }

// Strangers can open private conversations without end: past
// MAX_UNASKED_PRIVATE of them the oldest that holds nothing unread and no
// typed text goes (failing that, the oldest without typed text), never the
// one in view. Status says so the first time.
void make_room_for_unasked(ChatConnection& c) {
    std::size_t unasked = 0;
    std::size_t oldest_quiet = 0;
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < c.conversations.size(); ++i) {
        const Conversation& conversation = c.conversations[i];
        if (!conversation.unasked)
            continue;
        ++unasked;
        if (i == c.selected || !conversation.input_text.empty())
            continue;
        if (oldest == 0)
            oldest = i;
        if (oldest_quiet == 0 && conversation.unread == 0)
            oldest_quiet = i;
    }
    const std::size_t closed = oldest_quiet != 0 ? oldest_quiet : oldest;
    if (unasked < MAX_UNASKED_PRIVATE || closed == 0)
        return;
    remove_conversation(c, closed);
    if (!std::exchange(c.told_private_limit, true))
        to_status(c, "Mange har skrevet til dig privat. For hver ny samtale lukkes nu den \u00e6ldste, du ikke har skrevet i.");
}

void on_privmsg(ChatConnection& c, const IrcMessage& m) {
    const std::string_view target = m.param(0);
    // A private message is the sender's conversation, unless we sent it ourselves.
    const bool from_me = is_me(c, m.source);
    const std::string_view conversation = (from_me || is_channel_name(target)) ? target : m.source;
    const bool opens = !from_me && !is_channel_name(target) && !find_conversation(c, conversation);
    if (opens)
        make_room_for_unasked(c);
    add_message(c, conversation, str(m.source), str(m.last()));
    if (opens)
        c.conversations[*find_conversation(c, conversation)].unasked = true;
}

// What no row takes: a server's error numeric drops a waiting invitation and
// is shown; anything else that carries a text goes to Status.
void on_other(ChatConnection& c, const IrcMessage& m) {
    const std::string& command = m.command;
    if (!command.empty() && (command.front() == '4' || command.front() == '5')) {
        // The invitation waits for a login. Any error numeric drops it, whatever it was about, so
        // that a much later login does not send it unexpectedly.
        c.pending_invite.reset();
        notify(c, "! " + str(m.last()));
        return;
    }
    if (!m.last().empty())
        to_status(c, str(m.last()));
}

// What a row needs before its handler runs; a line without it goes to on_other.
enum Need : unsigned {
    NOTHING = 0,
    SNAKKO = 1u << 0,          // the local or the shared server
    NICK_RECOVERY = 1u << 1,   // before the welcome, with a temporary nick left to try
    CHANNEL_TARGET = 1u << 2,  // the first parameter names a channel
    SOURCE = 1u << 3,          // the line has a source
};

// Refusals that arrive with 0, 1 or 2 attempts made each get a temporary nick; the fourth goes to
// `on_other`.
constexpr std::uint8_t MAX_RENAME_ATTEMPTS = 3;

// `needs` is a set of bits and all that are set must hold; NOTHING has none and passes.
bool meets(const ChatConnection& c, const IrcMessage& m, unsigned needs) {
    if ((needs & SNAKKO) && !is_snakko_target(c.target))
        return false;
    if ((needs & NICK_RECOVERY) && (c.registered || c.rename_attempts >= MAX_RENAME_ATTEMPTS))
        return false;
    if ((needs & CHANNEL_TARGET) && !is_channel_name(m.param(0)))
        return false;
    if ((needs & SOURCE) && m.source.empty())
        return false;
    return true;
}

struct EventRow {
    std::string_view command;
    unsigned needs;
    // The parameters the handler reads, and how many of the first ones name
    // something (a nick, a channel, an account) and so may not be empty.
    std::uint8_t params;
    std::uint8_t names;
    void (*handle)(ChatConnection&, const IrcMessage&);
};

constexpr std::array<EventRow, 19> EVENTS{{
    {numeric::WELCOME, NOTHING, 1, 0, on_welcome},
    {numeric::LOGGED_IN, SNAKKO, 3, 2, on_logged_in},
    {numeric::NAMES, NOTHING, 4, 3, on_names},
    {numeric::NAMES_END, NOTHING, 2, 2, on_names_end},
    {numeric::TOPIC, NOTHING, 3, 2, on_topic_reply},
    {numeric::WHOIS_USER, NOTHING, 5, 4, on_whois_user},
    {numeric::LIST, NOTHING, 4, 3, on_list_entry},
    {numeric::NICK_IN_USE, NOTHING, 0, 0, on_nick_in_use},
    {numeric::REFUSED, SNAKKO | NICK_RECOVERY, 0, 0, on_refused_nick},
    {"JOIN", NOTHING, 1, 1, on_join},
    {"PART", NOTHING, 1, 1, on_part},
    {"KICK", NOTHING, 2, 2, on_kick},
    {"QUIT", NOTHING, 0, 0, on_quit},
    {"NICK", NOTHING, 1, 1, on_nick},
    {"MODE", CHANNEL_TARGET, 2, 2, on_mode},
    {"TOPIC", NOTHING, 2, 1, on_topic},
    {"NOTICE", NOTHING, 2, 0, on_notice},
    {"ERROR", NOTHING, 1, 0, on_notice},
    {"PRIVMSG", SOURCE, 2, 1, on_privmsg},
}};

bool has_params(const IrcMessage& m, const EventRow& row) {
    if (m.params.size() < row.params)
        return false;
    return std::none_of(m.params.begin(), m.params.begin() + row.names, [](const auto& p) { return p.empty(); });
}

void on_line(ChatConnection& c, std::string_view line) {
    const IrcMessage m = irc::parse_line(line);
    for (const EventRow& row : EVENTS) {
        if (row.command != m.command)
            continue;
        // A line that lacks what its row reads would leave half a change
        // (a conversation without a name, a login without an account): it is
        // only shown, as it came.
        if (!has_params(m, row)) {
            to_status(c, str(line));
            return;
        }
        if (meets(c, m, row.needs)) {
            row.handle(c, m);
            return;
        }
        break;
    }
    on_other(c, m);
}

}  // namespace

// Handles what is queued now and returns without waiting for more. `inactive` is set first, so it
// is already right while the events are handled.
void process_events(ChatConnection& c, bool shown) {
    c.inactive = !shown;
    while (auto event = c.events.try_receive()) {
        // Every kind other than Closed is parsed as an IRC line, so a new kind needs a branch of
        // its own.
        if (event->kind == net::NetEvent::Kind::Closed)
            on_closed(c, event->text);
        else
            on_line(c, event->text);
    }
}

}  // namespace snakko::chat
