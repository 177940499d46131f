#pragma once
// Everything the local server knows about connected users and open channels.
// One lock guards all of it, the store included (SharedState, connection.hpp).
// No operation here waits for a client: lines leave only through the outboxes,
// which drop what does not fit.

#include "base/result.hpp"
#include "db/store.hpp"
#include "irc/house.hpp"
#include "irc/numerics.hpp"
#include "server/cluster_link.hpp"
#include "server/outbox.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace snakko::server {

using ConnectionId = std::uint64_t;

// The local server's bound on channels; a server's rules may set another.
inline constexpr std::size_t MAX_CHANNELS = 128;
inline constexpr std::size_t MAX_TOPIC = 240;
inline constexpr std::size_t NAMES_PER_REPLY = 14;
using irc::HOUSE_CHANNEL;
using irc::SERVER_NAME;
namespace numeric = irc::numeric;

// In front of every line the service causes.
inline constexpr std::string_view SERVICE_PREFIX = ":Q!service@Snakkonet";
static_assert(SERVICE_PREFIX.substr(1).starts_with(irc::SERVICE_NICK) && SERVICE_PREFIX.ends_with(SERVER_NAME));

// '@' operator, '+' voice, ' ' ordinary member.
using MemberMode = char;
inline constexpr MemberMode MODE_OPERATOR = '@';
inline constexpr MemberMode MODE_VOICE = '+';
inline constexpr MemberMode MODE_NONE = ' ';

struct User {
    std::string nick;                    // empty until the first accepted NICK
    std::optional<std::string> account;  // lower case; absent for a guest
    std::shared_ptr<Outbox> outbox;
    // The keys of the channels the user is in, kept by add_member and
    // remove_member, so that what a user does reaches its peers without a
    // walk over every channel.
    std::vector<std::string> channels;
    // Channels this connection created that still exist (ServerRules).
    std::size_t created_channels = 0;
};

struct Member {
    MemberMode mode = MODE_NONE;
    std::uint32_t slot = 0;  // its queue's place in Channel::outboxes
};

struct Channel {
    std::string topic;
    std::optional<std::string> owner;  // lower-case account, or "Q" for the house channel
    std::map<ConnectionId, Member> members;
    // The members whose JOIN went to the channel, in ascending id order. In a
    // channel beyond the rules' quiet_joins_above a newcomer is quiet: it is
    // announced (its JOIN sent to the others) when it first does something
    // the others see, and until then its PART, QUIT and NICK reach nobody
    // there. The member list is made from these, so a channel of thousands
    // who never spoke costs a joiner nothing.
    std::set<ConnectionId> announced;
    // Every member's queue, in no particular order, kept with `members` by
    // add_member and remove_member: a broadcast walks these instead of
    // looking every member up. A queue lives at least as long as its user is
    // in `users`, and a user leaves every channel before that.
    std::vector<std::pair<ConnectionId, Outbox*>> outboxes;
    // The connection whose JOIN made the channel; 0 for a stored one. Ids are
    // never reused, so one that has left points at nobody.
    ConnectionId creator = 0;
};

// What a server allows beyond the rules every server keeps. The defaults are
// the local server's; the shared server raises the channel bound and adds
// the limits a public server needs.
struct ServerRules {
    std::size_t max_channels = MAX_CHANNELS;
    // Channels one connection may have created and that still exist.
    std::optional<std::size_t> channels_per_user;
    // Members beyond which a newcomer joins quietly (Channel::announced):
    // with thousands in one channel, every join and every quit going to
    // everybody would be most of what the server sends.
    std::optional<std::size_t> quiet_joins_above;
    // Entries the member list of such a channel holds at most: its announced
    // members in the order of the others, then the recipient itself.
    std::size_t large_names = 500;
};

struct ServerState {
    // Looked up for every recipient of every line, so hashed; nothing depends
    // on the order of users (channel members keep theirs).
    std::unordered_map<ConnectionId, User> users;
    std::map<std::string, Channel> channels;  // keyed by the Unicode lower-case name
    db::Store store;
    ServerRules rules;
    // Every nick in use, ASCII lower-cased, and who has it; nicks are unique.
    std::unordered_map<std::string, ConnectionId> nicks;
    // The other nodes of a cluster; null for a server that runs alone.
    ClusterLink* cluster = nullptr;
};

// Builds the state from the stored rooms. A row whose name is not a valid
// lower-case channel name is skipped (reported on standard error); a topic is
// made writable (CR, LF, NUL and broken UTF-8 replaced) and cut to MAX_TOPIC
// bytes. The store itself is never rewritten for this.
ServerState make_state(db::Store store, const std::vector<db::RoomRow>& rooms, ServerRules rules = {});

void add_user(ServerState& state, ConnectionId id, std::shared_ptr<Outbox> outbox);

void send_to(ServerState& state, ConnectionId id, const OutgoingLine& line);
void send_numeric(ServerState& state, ConnectionId id, std::string_view code, std::string_view text);
// A refused line: numeric 400 with ":" + the error text.
void send_refusal(ServerState& state, ConnectionId id, std::string_view text);
void broadcast_channel(ServerState& state, const std::string& key, const OutgoingLine& line, bool skip_sender,
                       ConnectionId sender);
// The user itself and every member of the channels where it is announced,
// each once, in ascending id order.
void broadcast_peers(ServerState& state, ConnectionId id, const OutgoingLine& line);
void send_names(ServerState& state, const std::string& key, bool to_one, ConnectionId id);
// `id` must be a user and not yet a member of the channel of `key`. Whether
// it joins quietly follows from the rules and the channel's size, unless the
// mode is '@' or '+'.
Member& add_member(ServerState& state, const std::string& key, ConnectionId id, MemberMode mode);
void remove_member(ServerState& state, ConnectionId id, const std::string& key);
// The channel of that key, made (empty, without owner) when missing.
Channel& open_channel(ServerState& state, const std::string& key);
// Sends a quiet member's JOIN to the other members of the channel; nothing
// for one that is announced.
void announce_member(ServerState& state, const std::string& key, ConnectionId id);
// Records `nick` (empty: none) as the user's in the nick index; the caller
// has made sure nobody else holds it.
void index_nick(ServerState& state, ConnectionId id, std::string_view old_nick, std::string_view nick);
std::optional<ConnectionId> find_user_by_nick(const ServerState& state, std::string_view nick);

// The channel when it exists and `id` is a member; else "Du er ikke i den kanal.".
Result<Channel*> require_member(ServerState& state, ConnectionId id, const std::string& key);
// As require_member, and the member must be '@'; else "Kun en kanaloperatør kan gøre det.".
Result<Channel*> require_operator(ServerState& state, ConnectionId id, const std::string& key);

}  // namespace snakko::server
