#pragma once
// What the dispatcher hands every command handler, and the handlers it knows.
// Internal to the server unit: only dispatch.cpp builds a Command.

#include "irc/line.hpp"
#include "server/dispatch.hpp"
#include "server/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

// A refusal: the Danish text sent back as numeric 400, or nothing on success.
using Refusal = std::optional<std::string>;

// The values every command works from, worked out once per line.
struct Command {
    ServerState& state;
    ConnectionId id;
    User& sender;
    const irc::IrcMessage& message;
    std::string_view p0;
    std::string_view p1;
    std::string_view p2;
    std::string key;     // p0 lower-cased: the channel key
    std::string prefix;  // ":" + sender nick + "!user@local"
    // Set by the account command: its Argon2 step is left to the caller.
    std::optional<AccountAttempt>& deferred;
};

inline Refusal refuse(std::string_view text) { return std::string(text); }

// Texts more than one handler refuses with.
inline constexpr std::string_view UNKNOWN_COMMAND = "Ukendt kommando. Skriv /help.";
inline constexpr std::string_view USER_OFFLINE = "Brugeren er ikke online.";
inline constexpr std::string_view INVALID_NICK = "Ugyldigt eller reserveret nick. Start med et bogstav.";
inline constexpr std::string_view NICK_IN_USE = "Nicket er allerede i brug.";

// The nick rule and "not held by another connection", shared by NICK and the
// account command.
Refusal check_nick_free(const ServerState& state, ConnectionId id, std::string_view nick);

// ":" + nick + "!user@local"
std::string user_prefix(std::string_view nick);

Refusal handle_join(Command& command);
Refusal handle_part(Command& command);
Refusal handle_list(Command& command);
Refusal handle_names(Command& command);
Refusal handle_topic(Command& command);
Refusal handle_mode(Command& command);
Refusal handle_kick(Command& command);
Refusal handle_whois(Command& command);
Refusal handle_privmsg(Command& command);
Refusal handle_account(Command& command);
Refusal handle_invite(Command& command);

}  // namespace snakko::server
