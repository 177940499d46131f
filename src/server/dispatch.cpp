/*
 * Turns one received line into a change of the server state and queued replies. dispatch_line vets
 * the line, looks up its command in a table and runs the handler, which answers through send_to
 * and the broadcasts or returns a refusal text. An account command instead leaves an attempt to be
 * proved and finished afterwards, which handle_line does in one go. Nothing here takes the state
 * lock, so the caller must hold it. Nick changes and departures go through set_nick and
 * disconnect, which keep the nick index, the channels and the users in step.
 */
#include "server/dispatch.hpp"

#include "irc/line.hpp"
#include "irc/unicode.hpp"
#include "server/commands.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace snakko::server {
namespace {

// Bytes a client's line may hold here (the framing allows more).
constexpr std::size_t MAX_RECEIVED = 1024;

constexpr std::string_view INVALID_MESSAGE = "Ugyldig besked.";
constexpr std::string_view NEEDS_NICK = "Vælg først et nick.";
constexpr std::string_view NICK_REGISTERED = "Nicket er registreret. Brug Konto for at logge ind.";
// Unlike the refusals, this text carries its own leading colon: it is passed on as the last IRC
// parameter, and without the colon it would end at the first space.
constexpr std::string_view WELCOME_TEXT = ":Velkommen på Snakkonet. Brug /list for at finde en kanal.";

Result<> handle_ignored(Command&) { return {}; }

// The token goes back behind a colon, so one with spaces stays whole: for the token "a b" the line
// ends in "PONG", the server name and ":a b".
Result<> handle_ping(Command& command) {
    std::string line = ":";
    line += SERVER_NAME;
    line += " PONG ";
    line += SERVER_NAME;
    line += " :";
    line += command.p0;
    send_to(command.state, command.id, line);
    return {};
}

Result<> handle_cap(Command& command) {
    // Only the exact upper-case LS is a request for the (empty) capability
    // list; everything else, END included, needs no answer.
    if (command.p0 == "LS") {
        std::string line = ":";
        line += SERVER_NAME;
        line += " CAP * LS :";
        send_to(command.state, command.id, line);
    }
    return {};
}

// The cluster is asked last, so a nick refused by the local checks is never claimed there, and
// set_nick runs only once nothing can refuse any more.
Result<> handle_nick(Command& command) {
    const std::string_view nick = command.p0;
    if (auto free_nick = check_nick_free(command.state, command.id, nick); !free_nick)
        return free_nick;
    // A failed query counts as registered, so a broken store never frees a nick.
    if (command.state.store.account_exists(nick)) {
        // A registered nick is open only to the user logged in to that account. The nick is
        // lowered before comparing, so account "anna" may take "Anna"; this relies on the account
        // name being held in lower case.
        const auto& account = command.sender.account;
        if (!account || *account != irc::ascii_lower(nick))
            return fail(NICK_REGISTERED);
    }
    if (auto claimed = claim_nick(command.state, command.id, nick); !claimed)
        return claimed;
    set_nick(command.state, command.id, nick);
    return {};
}

struct CommandEntry {
    std::string_view name;
    bool needs_nick;
    Result<> (*handler)(Command&);
};

// The size must match the number of rows. With a larger size the spare entries would have an empty
// name and a null handler, which an empty command name would match.
constexpr std::array<CommandEntry, 16> COMMANDS{{
    {"USER", false, handle_ignored},
    {"PONG", false, handle_ignored},
    {"PING", false, handle_ping},
    {"NICK", false, handle_nick},
    {"CAP", false, handle_cap},
    {"JOIN", true, handle_join},
    {"PART", true, handle_part},
    {"LIST", true, handle_list},
    {"NAMES", true, handle_names},
    {"TOPIC", true, handle_topic},
    {"MODE", true, handle_mode},
    {"KICK", true, handle_kick},
    {"WHOIS", true, handle_whois},
    {"PRIVMSG", true, handle_privmsg},
    {"SNAKKO", true, handle_account},
    {"INVITE", true, handle_invite},
}};

// Names are compared exactly, case included. Null means unknown, and the caller must check it
// before using the entry.
const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : COMMANDS)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

}  // namespace

std::string user_prefix(std::string_view nick) {
    std::string prefix;
    // The 12 bytes are the colon and the 11 of "!user@local": nick "bo" gives ":bo!user@local", 14
    // bytes.
    prefix.reserve(nick.size() + 12);
    prefix += ':';
    prefix += nick;
    prefix += "!user@local";
    return prefix;
}

Result<> check_nick_free(const ServerState& state, ConnectionId id, std::string_view nick) {
    if (!irc::is_valid_nick(nick))
        return fail(INVALID_NICK);
    const auto holder = find_user_by_nick(state, nick);
    // A nick held by the asking connection itself is no conflict, so a user may send its current
    // nick again.
    if (holder && *holder != id)
        return fail(NICK_IN_USE);
    return {};
}

Result<> claim_nick(const ServerState& state, ConnectionId id, std::string_view nick) {
    if (!state.cluster)
        return {};
    // Without an answer from the cluster the nick is refused, as another server may hold it; the
    // unreachable case leaves the switch for the refusal below.
    switch (state.cluster->claim_nick(state, id, nick)) {
    case ClusterLink::Claim::taken:
        return {};
    case ClusterLink::Claim::held_elsewhere:
        return fail(NICK_IN_USE);
    case ClusterLink::Claim::unreachable:
        break;
    }
    return fail(NICKS_UNREACHABLE);
}

Handled dispatch_line(ServerState& state, ConnectionId id, std::string_view line) {
    return dispatch_line(state, id, line, irc::parse_line(line));
}

Handled dispatch_line(ServerState& state, ConnectionId id, std::string_view line, const irc::IrcMessage& message) {
    // Clients may send neither a prefix nor message tags.
    if (line.size() > MAX_RECEIVED || !irc::is_writable_line(line) ||
        (!line.empty() && (line.front() == ':' || line.front() == '@')))
        return {fail(INVALID_MESSAGE), std::nullopt};
    const auto user = state.users.find(id);
    if (user == state.users.end())
        return {};  // the connection is already gone; nothing to answer

    const CommandEntry* entry = find_command(message.command);
    const bool has_nick = !user->second.nick.empty();
    // Checked before the unknown command, so a client without a nick that sends a made-up command
    // is told to choose a nick, not that the command is unknown.
    if ((!entry || entry->needs_nick) && !has_nick)
        return {fail(NEEDS_NICK), std::nullopt};
    if (!entry)
        return {fail(UNKNOWN_COMMAND), std::nullopt};

    // Declared before the command, whose last member is bound to handled.attempt: that is where an
    // account handler leaves its Argon2 step for the caller.
    Handled handled;
    Command command{state,
                    id,
                    user->second,
                    message,
                    message.param(0),
                    message.param(1),
                    message.param(2),
                    irc::to_lower(message.param(0)),
                    user_prefix(user->second.nick),
                    handled.attempt};
    handled.done = entry->handler(command);
    return handled;
}

std::optional<std::string> handle_line(ServerState& state, ConnectionId id, std::string_view line) {
    Handled handled = dispatch_line(state, id, line);
    // With an attempt pending, the outcome of the command is that of finish_account, which
    // replaces what the handler returned.
    if (handled.attempt)
        handled.done = finish_account(state, id, *handled.attempt, prove_account(*handled.attempt));
    if (!handled.done)
        return std::move(handled.done.error().text);
    return std::nullopt;
}

// The nick must already be checked and claimed, as nothing is refused here. It must not be a view
// of the user's own stored nick, which is moved away before the new one is assigned.
void set_nick(ServerState& state, ConnectionId id, std::string_view nick) {
    const auto found = state.users.find(id);
    if (found == state.users.end())
        return;
    User& user = found->second;
    std::string old_nick = std::move(user.nick);
    user.nick = nick;
    index_nick(state, id, old_nick, user.nick);

    // An empty old nick marks the first one, which is answered with the welcome. Later changes go
    // to the peers, a change of case alone included; repeating the same nick sends nothing but
    // still reaches the promotion below.
    if (old_nick.empty()) {
        send_numeric(state, id, numeric::WELCOME, WELCOME_TEXT);
    } else if (old_nick != user.nick) {
        broadcast_peers(state, id, user_prefix(old_nick) + " NICK :" + user.nick);
    }

    // An owner who comes back under its account regains '@' in its channels,
    // in key order; the refreshed member lists show the change, no MODE line
    // is sent.
    if (!user.account)
        return;
    std::vector<std::string> promoted;
    for (const std::string& key : user.channels) {
        // The at() calls throw on a missing entry, so each key in the user's list must name an
        // existing channel that has this connection as a member.
        Channel& channel = state.channels.at(key);
        if (!channel.owner || *channel.owner != *user.account)
            continue;
        Member& member = channel.members.at(id);
        if (member.mode == MODE_OPERATOR)
            continue;
        member.mode = MODE_OPERATOR;
        if (state.cluster)
            state.cluster->member_changed(state, key, id);
        promoted.push_back(key);
    }
    // The user's channel list need not be in key order, so the promoted keys are sorted; by now
    // every mode is set, before the first announcement goes out.
    std::sort(promoted.begin(), promoted.end());
    for (const std::string& key : promoted) {
        announce_member(state, key, id);
        send_names(state, key, false, id);
    }
}

void disconnect(ServerState& state, ConnectionId id) {
    const auto found = state.users.find(id);
    if (found == state.users.end())
        return;
    // Sent while the user is still in its channels, since those still tie it to its peers; after
    // the removals below there would be no one left to tell.
    broadcast_peers(state, id, user_prefix(found->second.nick) + " QUIT :Offline");

    // remove_member may delete the channel it works on and changes the
    // user's list, so the keys are collected first, and taken in key order.
    std::vector<std::string> keys = found->second.channels;
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys)
        remove_member(state, id, key);
    // The index entry is dropped by the stored nick, so this has to come before the user is
    // erased.
    index_nick(state, id, state.users.at(id).nick, {});
    state.users.erase(id);
}

}  // namespace snakko::server
