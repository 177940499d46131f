#pragma once
// The numeric replies this program speaks, named once: the local server sends
// them and the chat model reads them (from any IRC server).

#include <string_view>

namespace snakko::irc::numeric {

inline constexpr std::string_view WELCOME = "001";
inline constexpr std::string_view WHOIS_USER = "311";
inline constexpr std::string_view LIST_START = "321";
inline constexpr std::string_view LIST = "322";
inline constexpr std::string_view LIST_END = "323";
inline constexpr std::string_view TOPIC = "332";
inline constexpr std::string_view NAMES = "353";
inline constexpr std::string_view NAMES_END = "366";
// The local server's answer to every refused line: a Danish sentence.
inline constexpr std::string_view REFUSED = "400";
// Other networks' answer to a nick that is taken.
inline constexpr std::string_view NICK_IN_USE = "433";
inline constexpr std::string_view LOGGED_IN = "900";

}  // namespace snakko::irc::numeric
