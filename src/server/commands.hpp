#pragma once
// What the dispatcher hands every command handler, and the handlers it knows.
// Internal to the server unit: only dispatch.cpp builds a Command. A handler
// that refuses returns the Danish text that goes back as numeric 400, having
// changed nothing.

#include "irc/line.hpp"
#include "server/dispatch.hpp"
#include "server/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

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

// Texts more than one handler refuses with.
inline constexpr std::string_view UNKNOWN_COMMAND = "Ukendt kommando. Skriv /help.";
inline constexpr std::string_view USER_OFFLINE = "Brugeren er ikke online.";
inline constexpr std::string_view INVALID_NICK = "Ugyldigt eller reserveret nick. Start med et bogstav.";
inline constexpr std::string_view NICK_IN_USE = "Nicket er allerede i brug.";
inline constexpr std::string_view NICKS_UNREACHABLE = "Nicks kan ikke tjekkes lige nu. Prøv igen om lidt.";

// The nick rule and "not held by another connection", shared by NICK and the
// account command.
Result<> check_nick_free(const ServerState& state, ConnectionId id, std::string_view nick);

// In a cluster: takes the nick on every node, or says why not. Nothing to do
// for a server that runs alone.
Result<> claim_nick(const ServerState& state, ConnectionId id, std::string_view nick);

// ":" + nick + "!user@local"
std::string user_prefix(std::string_view nick);

Result<> handle_join(Command& command);
Result<> handle_part(Command& command);
Result<> handle_list(Command& command);
Result<> handle_names(Command& command);
Result<> handle_topic(Command& command);
Result<> handle_mode(Command& command);
Result<> handle_kick(Command& command);
Result<> handle_whois(Command& command);
Result<> handle_privmsg(Command& command);
Result<> handle_account(Command& command);
Result<> handle_invite(Command& command);

}  // namespace snakko::server
