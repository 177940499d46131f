/*
 * Turns command-line arguments or a typed address into a connection target. Parsing first splits
 * the text into host and optional port, then checks both, so a malformed port rejects the whole
 * address instead of falling back to the default.
 */
#include "net/target.hpp"

#include <charconv>

namespace snakko::net {

ConnectionTarget initial_target(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // A null entry is skipped, as a string_view must not be built from one.
        if (argv[i] && std::string_view(argv[i]) == "--local")
            return Local{};
    }
    return Shared{};
}

std::optional<Irc> parse_host_port(std::string_view text, std::uint16_t default_port) {
    std::string_view host = text;
    std::string_view port;
    bool has_port = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:6697" close is 4, giving host "::1" and rest ":6697".
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            has_port = true;
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        has_port = true;
    }
    if (host.empty())
        return std::nullopt;
    Irc endpoint{std::string(host), default_port};
    if (has_port) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check rejects trailing characters, as in "6697x"; 65536 parses but fails the
        // range test before the narrowing cast.
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        endpoint.port = static_cast<std::uint16_t>(value);
    }
    return endpoint;
}

}  // namespace snakko::net
