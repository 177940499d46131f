/*
 * Keeps the tables of users, nicks and channels and turns each change or message into lines
 * offered to the users' outboxes. None of it takes the state lock: the caller must hold it across
 * a call, since the tables are changed in place and the pointers and references returned point
 * into them. A channel is opened before a member is added, and its `members`, `announced` and
 * `outboxes` must change together with each user's `channels`. When `state.cluster` is set it is
 * told of changes after the local tables have them, and it may be null.
 */
#include "server/state.hpp"

#include "base/report.hpp"
#include "irc/line.hpp"
#include "irc/unicode.hpp"

#include <algorithm>
#include <cstdio>

namespace snakko::server {
namespace {

constexpr std::string_view NOT_MEMBER = "Du er ikke i den kanal.";
constexpr std::string_view NOT_OPERATOR = "Kun en kanaloperatør kan gøre det.";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// A stored topic comes from a file that may have been written by an older
// program or edited by hand. Every client ends its connection on a line it
// cannot read (CR, LF, NUL, or text that is not UTF-8), so the topic is made
// safe before anyone can be sent it.
std::string writable_topic(std::string_view stored) {
    std::string topic;
    topic.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size();) {
        // Each pass consumes a whole valid character or exactly one bad byte, so the loop always
        // advances and picks up again at the next readable character.
        const auto c = static_cast<unsigned char>(stored[i]);
        if (c == '\0' || c == '\r' || c == '\n') {
            topic.push_back(' ');
            ++i;
            continue;
        }
        if (const std::size_t length = irc::utf8_char_length(stored, i)) {
            topic.append(stored.substr(i, length));
            i += length;
        } else {
            topic.append(REPLACEMENT_CHARACTER);
            ++i;
        }
    }
    // Cut last, because a bad byte grows from one byte to three: "a", 0xFF, "b" goes in as 3 bytes
    // and comes out as 5. Cutting `stored` first could leave the result above MAX_TOPIC.
    topic.resize(irc::cut_at_boundary(topic, MAX_TOPIC).size());
    return topic;
}

// Shown on standard error only; control bytes are escaped so the message
// itself stays one readable line.
std::string printable(std::string_view text) {
    std::string out;
    for (char ch : text) {
        // Without the cast, a byte from 0x80 up is negative where char is signed and would be
        // escaped as a control byte, spoiling the UTF-8 that is meant to pass through.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            // Room for the four characters of an escape such as \x1b and the terminating NUL.
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// `text` is appended as it is, so a caller whose last parameter holds spaces must put the colon in
// front itself, as send_refusal does. The reserved size is exact: the colon, three spaces and the
// five parts.
std::string numeric_line(std::string_view code, std::string_view target, std::string_view text) {
    std::string line;
    line.reserve(1 + SERVER_NAME.size() + 1 + code.size() + 1 + target.size() + 1 + text.size());
    line += ':';
    line += SERVER_NAME;
    line += ' ';
    line += code;
    line += ' ';
    line += target;
    line += ' ';
    line += text;
    return line;
}

// A user who has not chosen a nick yet is addressed as "*". The view points into `user`, so use it
// before the nick changes or the user is removed.
std::string_view nick_or_star(const User& user) {
    return user.nick.empty() ? std::string_view("*") : std::string_view(user.nick);
}

}  // namespace

ServerState make_state(db::Store store, const std::vector<db::RoomRow>& rooms, ServerRules rules) {
    ServerState state{{}, {}, std::move(store), rules, {}, nullptr};
    for (const db::RoomRow& row : rooms) {
        // Channels are found by exact key, so a stored name that is not already lower-case is
        // skipped instead of being folded, which could merge two rows into one channel.
        if (!irc::is_valid_channel_name(row.name) || irc::to_lower(row.name) != row.name) {
            report_line("Skipping stored room \"" + printable(row.name) + "\": not a valid lower-case channel name");
            continue;
        }
        Channel& channel = open_channel(state, row.name);
        channel.topic = writable_topic(row.topic);
        // An owner makes the channel permanent: remove_member leaves it in place when its last
        // member goes.
        channel.owner = row.owner;
    }
    return state;
}

// Call this before the user joins anything: add_member copies the raw outbox pointer into the
// channel, and replacing the outbox later would leave that copy behind.
void add_user(ServerState& state, ConnectionId id, std::shared_ptr<Outbox> outbox) {
    User& user = state.users[id];
    user.outbox = std::move(outbox);
}

void send_to(ServerState& state, ConnectionId id, const OutgoingLine& line) {
    const auto user = state.users.find(id);
    if (user == state.users.end() || !user->second.outbox)
        return;
    user->second.outbox->offer(line);
}

void send_numeric(ServerState& state, ConnectionId id, std::string_view code, std::string_view text) {
    const auto user = state.users.find(id);
    if (user == state.users.end())
        return;
    // The temporary string lives until send_to returns, which is long enough because the offer
    // copies the bytes into the queue.
    send_to(state, id, numeric_line(code, nick_or_star(user->second), text));
}

void send_refusal(ServerState& state, ConnectionId id, std::string_view text) {
    std::string body;
    body.reserve(1 + text.size());
    body += ':';
    body += text;
    send_numeric(state, id, numeric::REFUSED, body);
}

namespace {

// Walks `outboxes` rather than `members`, so a broadcast needs no user lookup per recipient. The
// pointers are never null, as add_member stores one only when the user has an outbox.
void offer_to_members(const Channel& channel, const OutgoingLine& line, bool skip_sender, ConnectionId sender) {
    for (const auto& [member, outbox] : channel.outboxes)
        if (!skip_sender || member != sender)
            outbox->offer(line);
}

}  // namespace

void broadcast_channel(ServerState& state, const std::string& key, const OutgoingLine& line, bool skip_sender,
                       ConnectionId sender) {
    const auto channel = state.channels.find(key);
    if (channel == state.channels.end())
        return;
    offer_to_members(channel->second, line, skip_sender, sender);
    if (state.cluster)
        state.cluster->channel_line(key, line.text());
}

void broadcast_peers(ServerState& state, ConnectionId id, const OutgoingLine& line) {
    const auto found = state.users.find(id);
    if (found == state.users.end())
        return;
    const User& user = found->second;
    // Starts with the user itself, so it gets the line even when it is in no channel.
    std::vector<ConnectionId> recipients{id};
    for (const std::string& key : user.channels) {
        const Channel& channel = state.channels.at(key);
        // Members of a channel the user joined quietly were never shown its JOIN, so that channel
        // adds no recipients.
        if (!channel.announced.contains(id))
            continue;
        for (const auto& [member, entry] : channel.members)
            recipients.push_back(member);
    }
    // Someone who shares several channels with the user must get the line once: 3, 3, 5, 3, 5, 8
    // becomes 3, 5, 8.
    std::sort(recipients.begin(), recipients.end());
    recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
    for (ConnectionId recipient : recipients)
        send_to(state, recipient, line);
    if (state.cluster)
        state.cluster->peer_line(state, id, line.text());
}

void send_names(ServerState& state, const std::string& key, bool to_one, ConnectionId id) {
    const auto found = state.channels.find(key);
    if (found == state.channels.end())
        return;
    const Channel& channel = found->second;

    // The texts after the addressee, built once; each recipient's copy only
    // puts its own nick in front.
    std::vector<std::string> texts;
    std::string group;
    std::size_t in_group = 0;
    // A full group is stored only when another nick arrives, so the last one, full or not, is
    // still open after the loops and is added there. With a limit of 2, three nicks give one text
    // of two and one of one.
    const auto add_entry = [&](char mode, std::string_view nick) {
        if (in_group == NAMES_PER_REPLY) {
            texts.push_back(std::move(group));
            group.clear();
            in_group = 0;
        }
        if (in_group == 0) {
            group += "= ";
            group += key;
            group += " :";
        } else {
            group += ' ';
        }
        if (mode != MODE_NONE)
            group += mode;
        group += nick;
        ++in_group;
    };
    const auto nick_of = [&](ConnectionId member) {
        const auto user = state.users.find(member);
        return user == state.users.end() ? std::string_view{} : std::string_view(user->second.nick);
    };
    // A registered channel's list starts with the service that keeps it.
    if (channel.owner)
        add_entry(MODE_OPERATOR, irc::SERVICE_NICK);
    // Only a channel large enough for quiet joins has a bound on its list.
    const auto quiet_above = state.rules.quiet_joins_above;
    const std::size_t remote = state.cluster ? state.cluster->remote_members(key) : 0;
    // Agrees with the test in add_member, which counts before the newcomer is in. With a threshold
    // of 100, the join that finds 100 members is quiet, and the 101 then present bound the list.
    const bool bounded = quiet_above && channel.members.size() + remote > *quiet_above;
    std::size_t listed = 0;
    ConnectionId last_listed = 0;
    // Every announced id is also in `members`, so at() finds it. The test against `last_listed` in
    // send_all needs this walk to go in ascending id order.
    for (ConnectionId member : channel.announced) {
        if (bounded && listed == state.rules.large_names)
            break;
        add_entry(channel.members.at(member).mode, nick_of(member));
        ++listed;
        last_listed = member;
    }
    // Members on other nodes come after this node's own; the recipient finds
    // itself in the list whatever that leaves out.
    if (remote != 0) {
        // `listed` carries on from the loop above, so local and remote nicks share one limit. The
        // service's entry is not counted in it.
        state.cluster->list_remote_members(key, [&](char mode, std::string_view nick) {
            if (bounded && listed == state.rules.large_names)
                return false;
            add_entry(mode, nick);
            ++listed;
            return true;
        });
    }
    if (in_group != 0)
        texts.push_back(std::move(group));
    const std::string end = key + " :Slut på nickliste";

    const auto send_all = [&](ConnectionId recipient) {
        for (const std::string& text : texts)
            send_numeric(state, recipient, numeric::NAMES, text);
        // Whoever the list leaves out still finds itself in it.
        const bool listed_itself = recipient <= last_listed && channel.announced.contains(recipient);
        const auto member = channel.members.find(recipient);
        if (!listed_itself && member != channel.members.end()) {
            std::string self = "= " + key + " :";
            if (member->second.mode != MODE_NONE)
                self += member->second.mode;
            self += nick_of(recipient);
            send_numeric(state, recipient, numeric::NAMES, self);
        }
        send_numeric(state, recipient, numeric::NAMES_END, end);
    };
    if (to_one) {
        send_all(id);
        return;
    }
    // Here `id` plays no part, so a caller may pass one that has already left.
    for (const auto& [member, entry] : channel.members)
        send_all(member);
    if (state.cluster)
        state.cluster->names_changed(key);
}

Channel& open_channel(ServerState& state, const std::string& key) { return state.channels[key]; }

// The user and the channel must exist, or at() throws, and the user must not be a member yet:
// emplace would keep the old entry while a second queue and a second key were appended. No JOIN is
// sent from here.
Member& add_member(ServerState& state, const std::string& key, ConnectionId id, MemberMode mode) {
    User& user = state.users.at(id);
    Channel& channel = state.channels.at(key);
    const auto quiet_above = state.rules.quiet_joins_above;
    const std::size_t elsewhere = state.cluster ? state.cluster->remote_members(key) : 0;
    // Only a member without a mode can join quietly; an operator is announced however large the
    // channel is.
    const bool quiet = quiet_above && channel.members.size() + elsewhere >= *quiet_above && mode == MODE_NONE;
    Member& member = channel.members.emplace(id, Member{mode, 0}).first->second;
    if (!quiet)
        channel.announced.insert(id);
    if (Outbox* outbox = user.outbox.get()) {
        // The slot is the index of the member's queue, which lets remove_member drop it without a
        // search.
        member.slot = static_cast<std::uint32_t>(channel.outboxes.size());
        channel.outboxes.emplace_back(id, outbox);
    }
    user.channels.push_back(key);
    if (state.cluster)
        state.cluster->member_changed(state, key, id);
    return member;
}

// `key` must not refer to an element of this user's own `channels`: that element is erased halfway
// through, and `key` is still read afterwards.
void remove_member(ServerState& state, ConnectionId id, const std::string& key) {
    const auto found = state.channels.find(key);
    if (found == state.channels.end())
        return;
    Channel& channel = found->second;
    const auto member = channel.members.find(id);
    if (member == channel.members.end())
        return;
    // The last queue takes the leaver's place.
    const std::uint32_t slot = member->second.slot;
    // The id is compared as well, because a member without an outbox has no queue of its own and
    // its slot may point at someone else's.
    if (slot < channel.outboxes.size() && channel.outboxes[slot].first == id) {
        if (slot + 1 != channel.outboxes.size()) {
            // With queues A, B, C, D and B leaving slot 1, D moves to slot 1 and its member entry
            // is updated to match. Skipping that update would make D's own removal miss its queue
            // and leave the pointer in the channel.
            channel.outboxes[slot] = channel.outboxes.back();
            channel.members.at(channel.outboxes[slot].first).slot = slot;
        }
        channel.outboxes.pop_back();
    }
    channel.members.erase(member);
    channel.announced.erase(id);
    if (const auto user = state.users.find(id); user != state.users.end())
        std::erase(user->second.channels, key);
    if (state.cluster)
        state.cluster->member_changed(state, key, id);
    if (channel.owner)
        return;
    if (channel.members.empty()) {
        // Gives the creator, if still connected, its place back in the count of channels it has
        // created.
        if (const auto creator = state.users.find(channel.creator); creator != state.users.end())
            --creator->second.created_channels;
        // `channel` and `member` are dead after this erase, so nothing may follow it but the
        // return.
        state.channels.erase(found);
        return;
    }
    const bool has_operator = std::any_of(channel.members.begin(), channel.members.end(),
                                          [](const auto& entry) { return entry.second.mode == MODE_OPERATOR; });
    if (has_operator || (state.cluster && state.cluster->remote_operator(key)))
        return;
    const ConnectionId heir = channel.members.begin()->first;
    // Announced before the promotion, so that members who never saw a quiet heir get its JOIN
    // ahead of the list showing it as operator. It does nothing for an heir already announced, and
    // it leaves `members` alone, so begin() is still the heir below.
    announce_member(state, key, heir);
    channel.members.begin()->second.mode = MODE_OPERATOR;
    if (state.cluster)
        state.cluster->member_changed(state, key, heir);
    send_names(state, key, false, id);
}

void announce_member(ServerState& state, const std::string& key, ConnectionId id) {
    const auto found = state.channels.find(key);
    const auto user = state.users.find(id);
    if (found == state.channels.end() || user == state.users.end())
        return;
    Channel& channel = found->second;
    // The insert doubles as the test for a first announcement, so a repeated call sends no second
    // JOIN.
    if (!channel.members.contains(id) || !channel.announced.insert(id).second)
        return;
    std::string line;
    // The fixed parts take 19 bytes, so the line is built in one allocation at most.
    line.reserve(user->second.nick.size() + key.size() + 20);
    line += ':';
    line += user->second.nick;
    line += "!user@local JOIN :";
    line += key;
    offer_to_members(channel, line, true, id);
    if (state.cluster) {
        state.cluster->member_changed(state, key, id);
        state.cluster->channel_line(key, line);
    }
}

void index_nick(ServerState& state, ConnectionId id, std::string_view old_nick, std::string_view nick) {
    if (!old_nick.empty()) {
        const auto held = state.nicks.find(irc::ascii_lower(old_nick));
        // The entry is removed only while it still belongs to this user; if the nick has since
        // passed to another, theirs stays.
        if (held != state.nicks.end() && held->second == id)
            state.nicks.erase(held);
    }
    // Overwrites whoever holds the nick, so the caller must have made sure it is free. An empty
    // `nick` only removes the old entry.
    if (!nick.empty())
        state.nicks[irc::ascii_lower(nick)] = id;
    if (state.cluster)
        state.cluster->nick_changed(state, id, old_nick, nick);
}

std::optional<ConnectionId> find_user_by_nick(const ServerState& state, std::string_view nick) {
    if (nick.empty())
        return std::nullopt;
    // Must fold the nick just as index_nick does, or names differing only in case would not be
    // found.
    const auto held = state.nicks.find(irc::ascii_lower(nick));
    if (held == state.nicks.end())
        return std::nullopt;
    return held->second;
}

// A missing channel and one the user is not in give the same refusal. The pointer is good only
// until the channel is erased, which remove_member may do.
Result<Channel*> require_member(ServerState& state, ConnectionId id, const std::string& key) {
    const auto found = state.channels.find(key);
    if (found == state.channels.end() || !found->second.members.contains(id))
        return fail(NOT_MEMBER);
    return &found->second;
}

Result<Channel*> require_operator(ServerState& state, ConnectionId id, const std::string& key) {
    auto channel = require_member(state, id, key);
    if (!channel)
        return channel;
    // at() cannot throw here, since require_member has just found the user among the members.
    if ((*channel)->members.at(id).mode != MODE_OPERATOR)
        return fail(NOT_OPERATOR);
    return channel;
}

}  // namespace snakko::server
