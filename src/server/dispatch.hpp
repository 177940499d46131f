#pragma once
// The dispatcher: every received line except QUIT, handled under the state
// lock; only an account command's Argon2 step runs without it (dispatch_line).
// A refusal is the Danish text the connection task sends back as numeric 400.

#include "base/result.hpp"
#include "irc/line.hpp"
#include "server/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

// An account command waiting for its Argon2 step, with everything that step
// needs copied out of the state.
struct AccountAttempt {
    bool create = false;  // REGISTER; otherwise LOGIN
    std::string name;     // as written
    std::string password;
    std::string stored_hash;  // LOGIN: the account's PHC string
};
// What the step gave: LOGIN success, or the new PHC string of a REGISTER;
// otherwise the refusal.
using AccountProof = Result<std::string>;

// What handling one line left to do.
struct Handled {
    Result<> done;                          // a refusal goes back as numeric 400
    std::optional<AccountAttempt> attempt;  // prove_account, then finish_account
};

// Handles one line with the state lock held, except the Argon2 step of an
// account command, which it leaves in `attempt`.
Handled dispatch_line(ServerState& state, ConnectionId id, std::string_view line);
// The same for a line its reader has parsed already: `message` is
// irc::parse_line(line).
Handled dispatch_line(ServerState& state, ConnectionId id, std::string_view line, const irc::IrcMessage& message);
// The Argon2 step: touches nothing of the state, so it runs without the lock.
AccountProof prove_account(const AccountAttempt& attempt);
// With the lock held again: checks once more what may have changed meanwhile
// (login state, the nick, the account name) in the order the command checks
// it, then logs in. The replies are those the command would have given had
// it been handled whole at this moment.
Result<> finish_account(ServerState& state, ConnectionId id, const AccountAttempt& attempt, const AccountProof& proof);

// All of it at once, the Argon2 step under the lock too (tests, fuzzing):
// nothing, or the text of the refusal.
std::optional<std::string> handle_line(ServerState& state, ConnectionId id, std::string_view line);
void set_nick(ServerState& state, ConnectionId id, std::string_view nick);
void disconnect(ServerState& state, ConnectionId id);

}  // namespace snakko::server
