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

Refusal handle_account(Command& command) {
    if (command.sender.account)
        return refuse(ALREADY_LOGGED_IN);
    const std::string_view name = command.p1;
    // The nick is checked before the password so that a name in use costs no
    // hashing under the state lock.
    if (Refusal refused = check_nick_free(command.state, command.id, name))
        return refused;
    const std::string_view password = command.p2;
    Result<> done = fail(std::string(UNKNOWN_ACCOUNT_COMMAND));
    if (command.p0 == "LOGIN")
        done = command.state.store.verify_login(name, password);
    else if (command.p0 == "REGISTER")
        done = command.state.store.register_account(name, password);
    if (!done)
        return done.error().text;

    command.sender.account = irc::ascii_lower(name);
    set_nick(command.state, command.id, name);
    std::string text(name);
    text += " :Logget ind som ";
    text += name;
    text += '.';
    send_numeric(command.state, command.id, numeric::LOGGED_IN, text);
    return std::nullopt;
}

Refusal handle_invite(Command& command) {
    // There are no invitations between users; only Q can be invited.
    if (command.p0 != "Q" && command.p0 != "q")
        return refuse(UNKNOWN_COMMAND);
    ServerState& state = command.state;
    const std::string key = irc::to_lower(command.p1);

    // The owner is looked at before operator status: in the house channel
    // nobody is ever operator, and there the answer must still be that Q is
    // already present.
    auto member = require_member(state, command.id, key);
    if (!member)
        return member.error().text;
    Channel& channel = **member;
    if (channel.owner)
        return refuse(Q_ALREADY_HERE);
    if (auto operator_of = require_operator(state, command.id, key); !operator_of)
        return operator_of.error().text;
    if (!command.sender.account)
        return refuse(INVITE_NEEDS_ACCOUNT);
    const std::string& account = *command.sender.account;
    if (!state.store.save_room(key, account, channel.topic))
        return refuse(ROOM_NOT_SAVED);

    channel.owner = account;
    std::string join(SERVICE_PREFIX);
    join += " JOIN :";
    join += key;
    broadcast_channel(state, key, make_line(std::move(join)), false, command.id);
    std::string registered(SERVICE_PREFIX);
    registered += " PRIVMSG ";
    registered += key;
    registered += REGISTERED_TEXT;
    broadcast_channel(state, key, make_line(std::move(registered)), false, command.id);
    send_names(state, key, false, command.id);
    return std::nullopt;
}

}  // namespace snakko::server
