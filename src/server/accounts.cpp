// The account command (SNAKKO LOGIN / REGISTER) and channel registration by
// inviting the service Q.

#include "irc/unicode.hpp"
#include "server/commands.hpp"
#include "server/dispatch.hpp"

#include <string>

namespace snakko::server {
namespace {

constexpr std::string_view ALREADY_LOGGED_IN = "Du er allerede logget ind.";
constexpr std::string_view UNKNOWN_ACCOUNT_COMMAND = "Ukendt kontokommando.";
constexpr std::string_view Q_ALREADY_HERE = "Q er her allerede.";
constexpr std::string_view INVITE_NEEDS_ACCOUNT = "Log ind eller opret en konto for at invitere Q.";
constexpr std::string_view ROOM_NOT_SAVED = "Kunne ikke registrere kanalen.";
constexpr std::string_view REGISTERED_TEXT = " :Kanalen er registreret. Jeg holder den åben og husker ejeren.";

}  // namespace

// Everything that needs no hashing is checked here, under the lock; the
// checks that the state could change are made again by finish_account.
Result<> handle_account(Command& command) {
    if (command.sender.account)
        return fail(ALREADY_LOGGED_IN);
    const std::string_view name = command.p1;
    // The nick is checked before the password so that a name in use costs no
    // hashing.
    if (auto free_nick = check_nick_free(command.state, command.id, name); !free_nick)
        return free_nick;
    AccountAttempt attempt{command.p0 == "REGISTER", std::string(name), std::string(command.p2), {}};
    if (command.p0 == "LOGIN") {
        auto stored = command.state.store.login_hash(name);
        if (!stored)
            return stored.error();
        attempt.stored_hash = std::move(*stored);
    } else if (command.p0 == "REGISTER") {
        if (auto checked = command.state.store.check_registration(name, attempt.password); !checked)
            return checked.error();
    } else {
        return fail(UNKNOWN_ACCOUNT_COMMAND);
    }
    command.deferred = std::move(attempt);
    return {};
}

AccountProof prove_account(const AccountAttempt& attempt) {
    if (attempt.create)
        return db::new_account_hash(attempt.password);
    if (auto checked = db::check_login_password(attempt.stored_hash, attempt.password); !checked)
        return checked.error();
    return ok(std::string());
}

Result<> finish_account(ServerState& state, ConnectionId id, const AccountAttempt& attempt, const AccountProof& proof) {
    const auto found = state.users.find(id);
    if (found == state.users.end())
        return {};
    User& sender = found->second;
    if (sender.account)
        return fail(ALREADY_LOGGED_IN);
    if (auto free_nick = check_nick_free(state, id, attempt.name); !free_nick)
        return free_nick;
    // In a cluster a user elsewhere may hold the name: it is claimed before
    // anything is stored, and given back when the step fails.
    if (auto claimed = claim_nick(state, id, attempt.name); !claimed)
        return claimed;
    Result<> proven;
    if (attempt.create) {
        // Of two registrations of one name, the first to get here wins.
        if (auto added = state.store.add_account(attempt.name, proof); !added)
            proven = added.error();
    } else if (!proof) {
        proven = proof.error();
    }
    if (!proven) {
        if (state.cluster)
            state.cluster->nick_changed(state, id, attempt.name, sender.nick);
        return proven;
    }

    sender.account = irc::ascii_lower(attempt.name);
    set_nick(state, id, attempt.name);
    std::string text(attempt.name);
    text += " :Logget ind som ";
    text += attempt.name;
    text += '.';
    send_numeric(state, id, numeric::LOGGED_IN, text);
    return {};
}

Result<> handle_invite(Command& command) {
    // There are no invitations between users; only Q can be invited.
    if (!irc::ascii_iequals(command.p0, irc::SERVICE_NICK))
        return fail(UNKNOWN_COMMAND);
    ServerState& state = command.state;
    const std::string key = irc::to_lower(command.p1);

    // The owner is looked at before operator status: in the house channel
    // nobody is ever operator, and there the answer must still be that Q is
    // already present.
    auto member = require_member(state, command.id, key);
    if (!member)
        return member.error();
    Channel& channel = **member;
    if (channel.owner)
        return fail(Q_ALREADY_HERE);
    if (auto operator_of = require_operator(state, command.id, key); !operator_of)
        return operator_of.error();
    if (!command.sender.account)
        return fail(INVITE_NEEDS_ACCOUNT);
    const std::string& account = *command.sender.account;
    if (!state.store.save_room(key, account, channel.topic))
        return fail(ROOM_NOT_SAVED);

    channel.owner = account;
    if (state.cluster)
        state.cluster->channel_changed(state, key);
    std::string join(SERVICE_PREFIX);
    join += " JOIN :";
    join += key;
    broadcast_channel(state, key, join, false, command.id);
    std::string registered(SERVICE_PREFIX);
    registered += " PRIVMSG ";
    registered += key;
    registered += REGISTERED_TEXT;
    broadcast_channel(state, key, registered, false, command.id);
    send_names(state, key, false, command.id);
    return {};
}

}  // namespace snakko::server
