// What the user types: the slash-command parser, plain text as PRIVMSG, the
// account command, history browsing and nick completion.

#include "chat/connection.hpp"

#include "irc/unicode.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace snakko::chat {
namespace {

constexpr std::size_t MAX_SNAKKO_MESSAGE = 440;

std::string str(std::string_view s) { return std::string(s); }

struct Split {
    std::string command;  // ASCII lower case
    std::string_view rest;
    std::string_view first;
    std::string_view tail;
};

Split split_input(std::string_view line) {
    Split s;
    const std::size_t space = line.find(' ');
    s.command = irc::ascii_lower(line.substr(0, space));
    if (space != std::string_view::npos)
        s.rest = irc::trim(line.substr(space + 1));
    const std::size_t gap = s.rest.find(' ');
    s.first = s.rest.substr(0, gap);
    if (gap != std::string_view::npos)
        s.tail = s.rest.substr(gap + 1);
    return s;
}

// One row of the command table: false when its condition does not hold, so the
// caller shows the fallback line.
bool run_command(ChatConnection& c, const Split& s) {
    const std::string& cmd = s.command;
    const std::string current = c.conversations[c.selected].name;
    const bool in_channel = is_channel_name(current);

    if (cmd == "/j" || cmd == "/join") {
        if (!is_channel_name(s.rest))
            return false;
        // A tab for a channel we are not in (left over from "/msg #x") must not
        // swallow the JOIN, or the channel could never be entered from it.
        if (const auto index = find_conversation(c, s.first); index && is_joined(c, c.conversations[*index]))
            select_conversation(c, *index);
        else
            send_line(c, "JOIN " + str(s.rest));
        return true;
    }
    if (cmd == "/me") {
        if (c.selected == 0)
            return false;
        send_message(c, current, "\x01" "ACTION " + str(s.rest) + "\x01");
        return true;
    }
    if (cmd == "/msg") {
        send_message(c, s.first, s.tail);
        return true;
    }
    if (cmd == "/query") {
        if (s.first.empty() || is_channel_name(s.first))
            return false;
        select_conversation(c, open_conversation(c, s.first));
        return true;
    }
    if (cmd == "/part" || cmd == "/leave") {
        close_current(c);
        return true;
    }
    if (cmd == "/list") {
        select_conversation(c, 0);
        send_line(c, "LIST");
        return true;
    }
    if (cmd == "/nick" || cmd == "/whois") {
        if (s.rest.empty())
            return false;
        send_line(c, (cmd == "/nick" ? "NICK " : "WHOIS ") + str(s.first));
        return true;
    }
    if (cmd == "/topic") {
        if (!in_channel)
            return false;
        send_line(c, s.rest.empty() ? "TOPIC " + current : "TOPIC " + current + " :" + str(s.rest));
        return true;
    }
    if (cmd == "/op" || cmd == "/deop" || cmd == "/voice" || cmd == "/devoice") {
        if (!in_channel || s.first.empty())
            return false;
        constexpr std::string_view MODES = "-v+v-o+o";
        const std::size_t at = cmd == "/devoice" ? 0 : cmd == "/voice" ? 2 : cmd == "/deop" ? 4 : 6;
        send_line(c, "MODE " + current + " " + str(MODES.substr(at, 2)) + " " + str(s.first));
        return true;
    }
    if (cmd == "/kick") {
        if (!in_channel || s.first.empty())
            return false;
        send_line(c, "KICK " + current + " " + str(s.first) + " :" + str(s.tail));
        return true;
    }
    if (cmd == "/invite") {
        if (!in_channel || s.first.empty())
            return false;
        send_line(c, "INVITE " + str(s.first) + " " + current);
        return true;
    }
    if (cmd == "/clear") {
        c.conversations[c.selected].lines.clear();
        return true;
    }
    if (cmd == "/quit") {
        send_line(c, "QUIT :Vi ses");
        return true;
    }
    if (cmd == "/help") {
        notify(c, str(HELP_TEXT));
        return true;
    }
    return false;
}

}  // namespace

void execute_input(ChatConnection& c, std::string_view line) {
    line = irc::trim(line);
    if (line.empty())
        return;
    const Split s = split_input(line);
    const bool slash = line.front() == '/';
    if (c.selected == 0 && !slash) {
        push_line(c.conversations[0], {}, "Vælg en kanal eller skriv /join #kanal.");
        return;
    }
    if (run_command(c, s))
        return;
    if (slash)
        notify(c, "Ukendt eller ufuldstændig kommando. Skriv /help.");
    else
        send_message(c, c.conversations[c.selected].name, line);
}

void send_message(ChatConnection& c, std::string_view target, std::string_view text) {
    if (text.size() > MAX_SNAKKO_MESSAGE && is_snakko_target(c.target)) {
        notify(c, "Beskeden er for lang til Snakkonet. Del den i to.");
        return;
    }
    if (target.empty() || text.empty() || target.find_first_of(" ,:") != std::string_view::npos) {
        notify(c, "Brug /msg nick besked.");
        return;
    }
    if (!send_line(c, "PRIVMSG " + str(target) + " :" + str(text)))
        return;
    add_message(c, target, c.nick, str(text));
    if (const auto index = find_conversation(c, target))
        select_conversation(c, *index);
}

void close_current(ChatConnection& c) {
    const std::string current = c.conversations[c.selected].name;
    // Only a channel the server has put us into can be left with PART; any
    // other channel tab would wait forever for a confirmation that never comes.
    if (c.registered && is_channel_name(current) && is_joined(c, c.conversations[c.selected])) {
        send_line(c, "PART " + current);
        return;
    }
    remove_conversation(c, c.selected);  // never the status conversation
}

bool send_account_command(ChatConnection& c, bool register_account, std::string_view name,
                          std::string_view password) {
    if (!is_snakko_target(c.target) || !c.registered || c.account)
        return false;
    return send_line(c, "SNAKKO " + std::string(register_account ? "REGISTER" : "LOGIN") + " " + str(name) +
                            " :" + str(password));
}

void add_history(ChatConnection& c, std::string line) {
    while (c.history.size() >= MAX_HISTORY)
        c.history.pop_front();
    c.history.push_back(std::move(line));
    c.history_cursor = 0;
}

void history_up(ChatConnection& c) {
    if (c.history.empty())
        return;
    c.history_cursor = std::min(c.history_cursor + 1, c.history.size());
    c.conversations[c.selected].input_text = c.history[c.history.size() - c.history_cursor];
}

void history_down(ChatConnection& c) {
    if (c.history.empty())
        return;
    if (c.history_cursor > 0)
        --c.history_cursor;
    std::string& input = c.conversations[c.selected].input_text;
    if (c.history_cursor == 0)
        input.clear();
    else
        input = c.history[c.history.size() - c.history_cursor];
}

bool complete_nick(ChatConnection& c) {
    Conversation& conversation = c.conversations[c.selected];
    std::string& input = conversation.input_text;
    const std::size_t space = input.rfind(' ');
    const std::size_t start = space == std::string::npos ? 0 : space + 1;
    const std::string_view fragment = std::string_view(input).substr(start);
    if (fragment.empty())
        return false;
    const std::string wanted = irc::to_lower(fragment);
    for (const std::string& member : conversation.members) {
        const std::string_view name = strip_prefixes(member);
        if (!irc::to_lower(name).starts_with(wanted))
            continue;
        input.replace(start, std::string::npos, str(name) + " ");
        return true;
    }
    return false;
}

}  // namespace snakko::chat
