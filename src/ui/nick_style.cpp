/*
 * Picks a nick's colour and avatar from the nick, the own nick and the server alone, with nothing
 * stored. The own nick and the service are tested first, in opposite order in the two functions;
 * other nicks are hashed in lower case, so "Bo" and "bo" look alike.
 */
#include "ui/nick_style.hpp"

#include "chat/model.hpp"
#include "irc/house.hpp"
#include "irc/unicode.hpp"

#include <cstdint>
#include <string>

namespace snakko::ui {
namespace {

// Same length in bytes and equal under ASCII folding.
bool is_own(std::string_view nick, std::string_view own_nick) {
    return irc::ascii_iequals(nick, own_nick);
}

}  // namespace

bool is_service_q(const net::ConnectionTarget& target, std::string_view nick) noexcept {
    return nick == irc::SERVICE_NICK && chat::is_snakko_target(target);
}

art::Rgb nick_color(const net::ConnectionTarget& target, std::string_view nick, std::string_view own_nick) {
    if (is_own(nick, own_nick))
        return art::COLOR_ACCENT;
    if (is_service_q(target, nick))
        return art::COLOR_Q;
    std::uint64_t h = 0;
    for (const char byte : irc::to_lower(nick))
        h = h * 31 + static_cast<unsigned char>(byte);
    return art::NICK_PALETTE[h % art::NICK_PALETTE.size()];
}

int avatar_index(const net::ConnectionTarget& target, std::string_view nick, std::string_view own_nick) {
    if (is_service_q(target, nick))
        return 1;
    if (is_own(nick, own_nick))
        return 0;
    std::uint8_t h = 0;
    for (const char byte : irc::to_lower(nick))
        h = static_cast<std::uint8_t>(h * 31 + static_cast<unsigned char>(byte));
    // The hash wraps at 256: "bo" gives 98, then 98 * 31 + 111 = 3149, kept as 77, which is odd
    // and so picks avatar 3.
    return 2 + h % 2;
}

}  // namespace snakko::ui
