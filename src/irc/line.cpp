/*
 * Splits a received IRC line into source, command and parameters, and holds the rules for nicks,
 * channel names and lines to write. parse_line works from left to right, cutting each part off the
 * front of a view; only the command is copied, the rest points into the caller's text.
 */
#include "irc/line.hpp"

#include "irc/house.hpp"
#include "irc/unicode.hpp"

#include <cstring>

namespace snakko::irc {
namespace {

// Without the test, npos + 1 would wrap to 0 and a command without parameters would come back as
// its own parameter.
std::string_view after_space(std::string_view text, std::size_t space) {
    return space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
}

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

IrcMessage parse_line(std::string_view line) {
    IrcMessage msg;
    parse_line(line, msg);
    return msg;
}

void parse_line(std::string_view line, IrcMessage& msg) {
    msg.source = {};
    msg.command.clear();
    msg.params.clear();
    std::string_view text = trim_start(line);

    // Message tags are skipped, not kept. A line of tags alone leaves the message empty.
    if (!text.empty() && text.front() == '@') {
        const std::size_t space = text.find(' ');
        if (space == std::string_view::npos)
            return;
        text = trim_start(text.substr(space + 1));
    }

    if (!text.empty() && text.front() == ':') {
        const std::size_t space = text.find(' ');
        // For ":anna!a@host JOIN" the prefix is "anna!a@host" and the source "anna"; without a '!'
        // the whole prefix is the source.
        const std::string_view prefix = text.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
        msg.source = prefix.substr(0, prefix.find('!'));
        if (space == std::string_view::npos)
            return;
        text = trim_start(text.substr(space + 1));
    }

    const std::size_t space = text.find(' ');
    const std::string_view command = text.substr(0, space);
    msg.command.reserve(command.size());
    for (char c : command)
        msg.command.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);

    std::string_view rest = after_space(text, space);
    for (;;) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // A leading ':' takes the rest, spaces included: "#danmark :hej med dig" gives "#danmark"
        // and "hej med dig". A lone ':' gives an empty last parameter.
        if (rest.front() == ':') {
            msg.params.push_back(rest.substr(1));
            break;
        }
        const std::size_t end = rest.find(' ');
        msg.params.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end);
    }
}

// "anna-1" passes, "1anna" does not, and "q" is refused because reserved names match in either
// letter case.
bool is_valid_nick(std::string_view nick) noexcept {
    if (nick.empty() || nick.size() > 24 || !is_ascii_letter(nick.front()))
        return false;
    for (char c : nick)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '[' && c != ']' && c != '_')
            return false;
    // "Status" is the chat model's status conversation.
    for (std::string_view reserved : {SERVICE_NICK, std::string_view("Snakko"), std::string_view("Status")})
        if (ascii_iequals(nick, reserved))
            return false;
    return true;
}

// The 2 to 40 bytes include the '#', so '#' alone is refused.
bool is_valid_channel_name(std::string_view name) noexcept {
    return name.size() >= 2 && name.size() <= 40 && name.front() == '#' &&
           all_letters_or_digits(name.substr(1), "-._");
}

bool is_writable_line(std::string_view line) noexcept {
    // The server checks every copy of every line it writes; memchr is the
    // fastest scan the C library has, and a line rarely holds any of the three.
    if (line.empty())
        return true;
    for (const char c : {'\n', '\r', '\0'})
        if (std::memchr(line.data(), c, line.size()))
            return false;
    return true;
}

}  // namespace snakko::irc
