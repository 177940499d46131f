// Channel and message commands: JOIN, PART, LIST, NAMES, TOPIC, MODE, KICK,
// WHOIS, PRIVMSG. Each handler refuses early and changes nothing when it does.

#include "irc/limits.hpp"
#include "irc/line.hpp"
#include "server/commands.hpp"

#include <string>

namespace snakko::server {
namespace {

constexpr std::string_view INVALID_CHANNEL = "Brug /join #kanal med et gyldigt kanalnavn.";
constexpr std::string_view NO_ROOM = "Der er ikke plads til flere kanaler på serveren.";
constexpr std::string_view CREATED_ENOUGH = "Du har allerede oprettet så mange kanaler, som én bruger må.";
constexpr std::string_view TOPIC_TOO_LONG = "Emnet er for langt.";
constexpr std::string_view TOPIC_NOT_SAVED = "Kunne ikke gemme emnet.";
constexpr std::string_view NOT_IN_CHANNEL = "Brugeren findes ikke i kanalen.";
constexpr std::string_view PROTECTED = "Du kan ikke ændre dig selv eller ejeren.";
constexpr std::string_view INVALID_CHANGE = "Ugyldig ændring. Brug +o, -o, +v eller -v.";
constexpr std::string_view MESSAGE_SIZE = "En besked skal være på 1–440 bytes.";
constexpr std::string_view HOUSE_GREETING =
    "Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen kanal.";

// The service's greeting in the house channel: the same line for everybody.
const std::string& house_greeting() {
    // Built on the first call and kept for the life of the process, so returning a reference is
    // valid and later joins allocate nothing here.
    static const std::string line = std::string(SERVICE_PREFIX) + " PRIVMSG " + std::string(HOUSE_CHANNEL) + " :" +
                                    std::string(HOUSE_GREETING);
    return line;
}

// The tail shared by the topic numeric and the TOPIC line: key "#mixdk" with topic "Hej" gives
// "#mixdk :Hej". The 2 in the reserve is the " :" between them.
std::string topic_text(const std::string& key, std::string_view topic) {
    std::string text;
    text.reserve(key.size() + 2 + topic.size());
    text += key;
    text += " :";
    text += topic;
    return text;
}

// Who MODE or KICK acts on. Callers must test `remote` before using `id`, since 0 stands for no
// local connection.
struct Target {
    Channel* channel;
    ConnectionId id;
    // A member on another node of a cluster instead (id 0).
    std::optional<RemoteMember> remote;
};

// The checks MODE and KICK share: the sender runs the channel, and the target
// is another member who is not the channel's owner.
Result<Target> operator_target(Command& command, std::string_view nick) {
    auto channel = require_operator(command.state, command.id, command.key);
    if (!channel)
        return channel.error();
    const auto target = find_user_by_nick(command.state, nick);
    // A local user of that nick wins; the cluster is asked only when this node has none.
    if (!target && command.state.cluster) {
        auto remote = command.state.cluster->find_remote_member(command.key, nick);
        // The second lookup only picks the refusal: a user online elsewhere but outside the
        // channel gets NOT_IN_CHANNEL, an unknown nick USER_OFFLINE.
        if (!remote)
            return fail(command.state.cluster->find_remote_user(nick) ? NOT_IN_CHANNEL : USER_OFFLINE);
        const auto& owner = (*channel)->owner;
        if (owner && remote->account && *remote->account == *owner)
            return fail(PROTECTED);
        return Target{*channel, 0, std::move(remote)};
    }
    if (!target)
        return fail(USER_OFFLINE);
    // handle_mode relies on this check when it reads the target's entry with at(), which would
    // throw for a non-member.
    if (!(*channel)->members.contains(*target))
        return fail(NOT_IN_CHANNEL);
    // Only the local path needs this test, because the sender is always a connection of this node.
    if (*target == command.id)
        return fail(PROTECTED);
    const auto& owner = (*channel)->owner;
    const auto& account = command.state.users.at(*target).account;
    // Both must be present before they are compared: a channel without an owner protects nobody,
    // and a guest can't be the owner.
    if (owner && account && *account == *owner)
        return fail(PROTECTED);
    return Target{*channel, *target, std::nullopt};
}

}  // namespace

Result<> handle_join(Command& command) {
    ServerState& state = command.state;
    const std::string& key = command.key;
    if (!irc::is_valid_channel_name(key))
        return fail(INVALID_CHANNEL);
    // The limits apply only when the join would create the channel; joining an existing one is
    // never refused for them.
    if (!state.channels.contains(key)) {
        if (state.channels.size() >= state.rules.max_channels)
            return fail(NO_ROOM);
        const auto& per_user = state.rules.channels_per_user;
        // An unset limit means no limit. With a limit of 3, a user whose count is already 3 is
        // refused.
        if (per_user && command.sender.created_channels >= *per_user)
            return fail(CREATED_ENOUGH);
        open_channel(state, key).creator = command.id;
        ++command.sender.created_channels;
    }
    Channel& channel = state.channels.at(key);
    // Joining again is no error: the sender just gets the member list, and its mode stays as it
    // was.
    if (channel.members.contains(command.id)) {
        send_names(state, key, true, command.id);
        return {};
    }
    // Must come before the mode is chosen and the member added: it fetches the owner and remote
    // members that the choice below depends on, and the emptiness test holds only until
    // add_member.
    if (state.cluster && channel.members.empty())
        state.cluster->open_channel(state, key);

    // In a channel without an owner, the first member across the whole cluster becomes operator:
    // with none here but two on another node, the newcomer gets MODE_NONE. In an owned channel
    // only the owner's account does, so being first gives nothing.
    MemberMode mode = MODE_NONE;
    if (!channel.owner) {
        const bool first = channel.members.empty() && (!state.cluster || state.cluster->remote_members(key) == 0);
        mode = first ? MODE_OPERATOR : MODE_NONE;
    } else if (command.sender.account && *command.sender.account == *channel.owner)
        mode = MODE_OPERATOR;
    // Has to precede the test of `announced` below, which asks about the membership made here.
    add_member(state, key, command.id, mode);

    // A quiet newcomer's JOIN goes to itself alone (announce_member).
    const std::string join = command.prefix + " JOIN :" + key;
    if (channel.announced.contains(command.id))
        broadcast_channel(state, key, join, false, command.id);
    else
        send_to(state, command.id, join);
    if (!channel.topic.empty())
        send_numeric(state, command.id, numeric::TOPIC, topic_text(key, channel.topic));
    send_names(state, key, true, command.id);
    if (key == HOUSE_CHANNEL)
        send_to(state, command.id, house_greeting());
    return {};
}

Result<> handle_part(Command& command) {
    auto channel = require_member(command.state, command.id, command.key);
    if (!channel)
        return channel.error();
    const std::string part = command.prefix + " PART " + command.key;
    // Members who never saw this user's JOIN must not see it leave, so an unannounced member's
    // PART goes to itself alone.
    if ((*channel)->announced.contains(command.id))
        broadcast_channel(command.state, command.key, part, false, command.id);
    else
        send_to(command.state, command.id, part);
    // Comes last, so the line above goes out while the sender is still a member. `channel` is not
    // used after it.
    remove_member(command.state, command.id, command.key);
    return {};
}

Result<> handle_list(Command& command) {
    ServerState& state = command.state;
    send_numeric(state, command.id, numeric::LIST_START, ":Kanaler på Snakkonet");
    // Walks the channels this node holds, but counts members everywhere: 3 here and 2 elsewhere
    // are listed as 5.
    for (const auto& [key, channel] : state.channels) {
        std::string text = key;
        text += ' ';
        text += std::to_string(channel.members.size() + (state.cluster ? state.cluster->remote_members(key) : 0));
        text += " :";
        text += channel.topic;
        send_numeric(state, command.id, numeric::LIST, text);
    }
    send_numeric(state, command.id, numeric::LIST_END, ":Slut på kanalliste.");
    return {};
}

Result<> handle_names(Command& command) {
    if (auto channel = require_member(command.state, command.id, command.key); !channel)
        return channel.error();
    send_names(command.state, command.key, true, command.id);
    return {};
}

Result<> handle_topic(Command& command) {
    ServerState& state = command.state;
    auto member = require_member(state, command.id, command.key);
    if (!member)
        return member.error();
    // A lone channel name asks for the topic, which any member may do, and the answer is sent even
    // when the topic is empty. A second parameter sets it, and an empty one clears it.
    if (command.message.params.size() == 1) {
        send_numeric(state, command.id, numeric::TOPIC, topic_text(command.key, (*member)->topic));
        return {};
    }
    auto operator_of = require_operator(state, command.id, command.key);
    if (!operator_of)
        return operator_of.error();
    Channel& channel = **operator_of;
    const std::string_view topic = command.p1;
    // The size is in bytes, so a letter such as æ counts as two in UTF-8.
    if (topic.size() > MAX_TOPIC)
        return fail(TOPIC_TOO_LONG);
    // Stored before memory changes, so a failed save leaves the old topic in force. Without an
    // owner nothing is stored and the topic lives only in memory.
    if (channel.owner && !state.store.save_room(command.key, *channel.owner, topic))
        return fail(TOPIC_NOT_SAVED);
    channel.topic = topic;
    // Called after the assignment because the link is handed the state, not the new topic.
    if (state.cluster)
        state.cluster->channel_changed(state, command.key);
    broadcast_channel(state, command.key, command.prefix + " TOPIC " + topic_text(command.key, topic), false,
                      command.id);
    return {};
}

// Works out the target's next mode from its present one, applies it here or through the cluster,
// then shows the channel the change and a fresh member list.
Result<> handle_mode(Command& command) {
    const auto target = operator_target(command, command.p2);
    if (!target)
        return target.error();
    const std::string_view change = command.p1;
    if (change.size() != 2)
        return fail(INVALID_CHANGE);
    const MemberMode mode = target->remote ? target->remote->mode : target->channel->members.at(target->id).mode;
    MemberMode next = mode;
    // A member has one mode at a time, so each change is tied to the present one. +v on an
    // operator is refused instead of demoting it, and -o leads to MODE_NONE, never back to voice.
    // +o is accepted from any mode, also from operator.
    if (change == "+o")
        next = MODE_OPERATOR;
    else if (change == "-o" && mode == MODE_OPERATOR)
        next = MODE_NONE;
    else if (change == "+v" && mode == MODE_NONE)
        next = MODE_VOICE;
    else if (change == "-v" && mode == MODE_VOICE)
        next = MODE_NONE;
    else
        return fail(INVALID_CHANGE);
    if (target->remote) {
        command.state.cluster->set_remote_mode(command.key, command.p2, next);
    } else {
        // Everybody is about to see the target named: it is announced first.
        announce_member(command.state, command.key, target->id);
        // Set before member_changed, which publishes the entry as it then stands in the state.
        target->channel->members.at(target->id).mode = next;
        if (command.state.cluster)
            command.state.cluster->member_changed(command.state, command.key, target->id);
    }

    std::string line = command.prefix;
    line += " MODE ";
    line += command.key;
    line += ' ';
    line += change;
    line += ' ';
    line += command.p2;
    broadcast_channel(command.state, command.key, line, false, command.id);
    send_names(command.state, command.key, false, command.id);
    return {};
}

Result<> handle_kick(Command& command) {
    const auto target = operator_target(command, command.p1);
    if (!target)
        return target.error();
    std::string line = command.prefix;
    line += " KICK ";
    line += command.key;
    line += ' ';
    line += command.p1;
    line += " :";
    line += command.p2;
    // Sent before the removal, while the target is still a member and can see its own kick.
    broadcast_channel(command.state, command.key, line, false, command.id);
    if (target->remote)
        command.state.cluster->kick_remote(command.key, command.p1);
    else
        remove_member(command.state, target->id, command.key);
    return {};
}

Result<> handle_whois(Command& command) {
    const auto target = find_user_by_nick(command.state, command.p0);
    std::optional<RemoteUser> remote;
    if (!target && command.state.cluster)
        remote = command.state.cluster->find_remote_user(command.p0);
    if (!target && !remote)
        return fail(USER_OFFLINE);
    // From here exactly one source is set: `user` for a local nick, otherwise `remote`. Each
    // choice below tests `user` first and so never reads an empty `remote`.
    const User* user = target ? &command.state.users.at(*target) : nullptr;
    std::string text = user ? user->nick : remote->nick;
    text += " user local * :";
    text += (user ? user->account.has_value() : remote->registered) ? "Registreret" : "Gæst";
    send_numeric(command.state, command.id, numeric::WHOIS_USER, text);
    return {};
}

Result<> handle_privmsg(Command& command) {
    const std::string_view text = command.p1;
    // Counted in bytes, not letters, and checked before any lookup, so a bad size is refused
    // whatever the target is.
    if (text.empty() || text.size() > irc::MAX_MESSAGE_TEXT)
        return fail(MESSAGE_SIZE);
    // The target is repeated as the sender wrote it, not as the channel key.
    std::string line = command.prefix;
    line += " PRIVMSG ";
    line += command.p0;
    line += " :";
    line += text;

    // A leading '#' selects the channel path. The empty test comes first because front() on an
    // empty string is undefined.
    if (!command.key.empty() && command.key.front() == '#') {
        if (auto channel = require_member(command.state, command.id, command.key); !channel)
            return channel.error();
        // A member who joined quietly is announced before its first message, so the others know
        // the nick when the line arrives.
        announce_member(command.state, command.key, command.id);
        broadcast_channel(command.state, command.key, line, true, command.id);
        return {};
    }
    const auto target = find_user_by_nick(command.state, command.p0);
    // Tried only when no local user has the nick. A false answer means nobody elsewhere holds it
    // either, and falls through to USER_OFFLINE.
    if (!target && command.state.cluster && command.state.cluster->private_line(command.p0, line))
        return {};
    if (!target)
        return fail(USER_OFFLINE);
    send_to(command.state, *target, line);
    return {};
}

}  // namespace snakko::server
