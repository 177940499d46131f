#pragma once
// Everything the local server knows about connected users and open channels.
// One lock guards all of it (see listener.hpp); no operation here blocks.

#include "db/store.hpp"
#include "server/outbox.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::server {

using ConnectionId = std::uint64_t;

inline constexpr std::size_t MAX_CHANNELS = 128;
inline constexpr std::size_t MAX_TOPIC = 240;
inline constexpr std::string_view SERVER_NAME = "Snakkonet";
inline constexpr std::string_view HOUSE_CHANNEL = "#danmark";
inline constexpr std::string_view SERVICE_PREFIX = ":Q!service@Snakkonet";

// '@' operator, '+' voice, ' ' ordinary member.
using MemberMode = char;

struct User {
    std::string nick;                    // empty until the first accepted NICK
    std::optional<std::string> account;  // lower case; absent for a guest
    std::shared_ptr<Outbox> outbox;
};

struct Channel {
    std::string topic;
    std::optional<std::string> owner;  // lower-case account, or "Q" for the house channel
    std::map<ConnectionId, MemberMode> members;
};

struct ServerState {
    std::map<ConnectionId, User> users;
    std::map<std::string, Channel> channels;  // keyed by the Unicode lower-case name
    db::Store store;
};

// Builds the state from the stored rooms, skipping rows that could break the
// line writer (see state.cpp).
ServerState make_state(db::Store store, const std::vector<db::RoomRow>& rooms);

void add_user(ServerState& state, ConnectionId id, std::shared_ptr<Outbox> outbox);

void send_to(ServerState& state, ConnectionId id, SharedLine line);
void send_to(ServerState& state, ConnectionId id, std::string line);
void send_numeric(ServerState& state, ConnectionId id, std::string_view code, std::string_view text);
void broadcast_channel(ServerState& state, const std::string& key, SharedLine line, bool skip_sender,
                       ConnectionId sender);
void broadcast_peers(ServerState& state, ConnectionId id, SharedLine line);
void send_names(ServerState& state, const std::string& key, bool to_one, ConnectionId id);
void remove_member(ServerState& state, ConnectionId id, const std::string& key);
std::optional<ConnectionId> find_user_by_nick(const ServerState& state, std::string_view nick);

}  // namespace snakko::server
