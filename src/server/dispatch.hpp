#pragma once
// The dispatcher: every received line except QUIT, handled completely under the
// state lock. A refusal comes back as the Danish text the connection task
// sends as numeric 400.

#include "server/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

std::optional<std::string> handle_line(ServerState& state, ConnectionId id, std::string_view line);
void set_nick(ServerState& state, ConnectionId id, std::string_view nick);
void disconnect(ServerState& state, ConnectionId id);

}  // namespace snakko::server
