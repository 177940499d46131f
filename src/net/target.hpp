#pragma once
// The kinds of server a connection goes to, and how the window gets one from
// its arguments or from an address the user typed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace snakko::net {

struct Local {
    friend bool operator==(const Local&, const Local&) = default;
};
struct Shared {
    friend bool operator==(const Shared&, const Shared&) = default;
};
struct Irc {
    std::string host;
    std::uint16_t port = 6697;
    friend bool operator==(const Irc&, const Irc&) = default;
};
using ConnectionTarget = std::variant<Local, Shared, Irc>;

// "host", "host:port" or "[v6 address]:port" as a host and a port (1-65535);
// `default_port` when none is written. Nothing for an empty host, a colon
// without a port, or a port out of range.
std::optional<Irc> parse_host_port(std::string_view text, std::uint16_t default_port);

// The initial target of the window: Local when any argument after the program
// name is exactly "--local", otherwise Shared.
ConnectionTarget initial_target(int argc, const char* const* argv);

}  // namespace snakko::net
