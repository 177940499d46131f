#pragma once
// The colour and the avatar picture of a nick. Decided here, without a
// toolkit; the drawing code only looks them up.

#include "art/palette.hpp"

#include <string_view>

namespace snakko::ui {

// The own nick (ASCII case-insensitive) gets COLOR_ACCENT, the bot Q gets
// COLOR_Q, everybody else one of NICK_PALETTE by a hash of the lower-cased
// nick. `q_is_service` is false where "Q" is an ordinary nick (other IRC
// networks); there it goes through the hash.
art::Rgb nick_color(std::string_view nick, std::string_view own_nick, bool q_is_service = true);

// 0 for the own nick, 1 for Q, else 2 or 3 by a hash of the lower-cased nick.
// Q is tested first: an own nick "Q" shows Q's picture (but the own colour).
int avatar_index(std::string_view nick, std::string_view own_nick, bool q_is_service = true);

}  // namespace snakko::ui
