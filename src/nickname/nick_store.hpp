#pragma once
// The nick the user chose, remembered per server in the profile folder so the
// next start connects at once. Only the local and the shared server have a
// nick file; nicks on other IRC networks are never stored. Nothing is cached:
// every call reads the environment and the file anew. Interface thread only.

#include "base/result.hpp"
#include "net/target.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::nickname {

inline constexpr std::string_view LOCAL_NICK_FILE = "nick-local.txt";
inline constexpr std::string_view SHARED_NICK_FILE = "nick.txt";
inline constexpr std::string_view PROFILE_FOLDER = "Snakkonet";

inline constexpr std::string_view NO_PROFILE_DIRECTORY = "No profile directory";
inline constexpr std::string_view EXTERNAL_NETWORK = "External network";
inline constexpr std::string_view INVALID_NICK = "Invalid nick";

// SNAKKO_DATA itself, else LOCALAPPDATA, XDG_CONFIG_HOME or HOME/.config joined
// with "Snakkonet". A variable that exists counts, even when empty.
Result<std::filesystem::path> profile_dir();

// Fails with "External network" for Irc before the environment is read.
Result<std::filesystem::path> nick_file_path(const net::ConnectionTarget& target);

// The stored nick, trimmed of white space, when it is valid UTF-8 and a valid
// nick; nothing in every other case (no path, no file, bad content).
std::optional<std::string> load_nick(const net::ConnectionTarget& target);

// Stores exactly the nick's bytes. Writes nothing when the same nick is already
// stored. The file is replaced by renaming a finished temporary file over it,
// so a failed or interrupted write leaves the earlier nick in place.
Result<> save_nick(const net::ConnectionTarget& target, std::string_view nick);

}  // namespace snakko::nickname
