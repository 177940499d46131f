#pragma once
// The colour and the avatar picture of a nick. Decided here, without a
// toolkit; the drawing code only looks them up.

#include "art/palette.hpp"
#include "net/target.hpp"

#include <string_view>

namespace snakko::ui {

// Whether `nick` is the service bot Q on a connection to `target`. Only this
// program's own servers (local and shared) reserve the name; on any other
// network a user may be called Q and is dressed like everybody else.
bool is_service_q(const net::ConnectionTarget& target, std::string_view nick) noexcept;

// The own nick (ASCII case-insensitive) gets COLOR_ACCENT, the service Q
// COLOR_Q, everybody else one of NICK_PALETTE by a hash of the lower-cased
// nick.
art::Rgb nick_color(const net::ConnectionTarget& target, std::string_view nick, std::string_view own_nick);

// 0 for the own nick, 1 for the service Q, else 2 or 3 by a hash of the
// lower-cased nick. Q is tested first: an own nick "Q" on the house's servers
// shows Q's picture (but the own colour).
int avatar_index(const net::ConnectionTarget& target, std::string_view nick, std::string_view own_nick);

}  // namespace snakko::ui
