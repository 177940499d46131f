#pragma once
// The names of the house: the local server's own name in its replies, the
// channel everybody lands in, and the service that keeps registered channels.

#include <string_view>

namespace snakko::irc {

inline constexpr std::string_view SERVER_NAME = "Snakkonet";
inline constexpr std::string_view HOUSE_CHANNEL = "#danmark";
// Also the owner of the house channel; no account can take the name.
inline constexpr std::string_view SERVICE_NICK = "Q";

}  // namespace snakko::irc
