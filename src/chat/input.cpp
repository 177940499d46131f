// What the user types: the slash-command parser, plain text as PRIVMSG, the
// account command, history browsing and nick completion.

#include "chat/model.hpp"

#include "irc/limits.hpp"
#include "irc/unicode.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace snakko::chat {
namespace {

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

// What a command needs before it runs; a line whose command lacks it gets
// the fallback line instead.
enum Need : unsigned {
    NOTHING = 0,
    ARGUMENT = 1u << 0,          // something after the command word
    CHANNEL_ARGUMENT = 1u << 1,  // and all of it is a channel name
    NICK_ARGUMENT = 1u << 2,     // and its first word is not a channel name
    IN_CONVERSATION = 1u << 3,   // the selected conversation is not Status
    IN_CHANNEL = 1u << 4,        // the selected conversation is a channel
};

// The values every command works from, worked out once per line.
struct Input {
    ChatConnection& c;
    const Split& s;
    std::string current;    // name of the selected conversation
    std::string_view word;  // the row's own word: an IRC command or a mode change
};

bool meets(const Input& in, unsigned needs) {
    if ((needs & (ARGUMENT | NICK_ARGUMENT)) && in.s.rest.empty())
        return false;
    if ((needs & CHANNEL_ARGUMENT) && !is_channel_name(in.s.rest))
        return false;
    if ((needs & NICK_ARGUMENT) && is_channel_name(in.s.first))
        return false;
    if ((needs & IN_CONVERSATION) && in.c.selected == 0)
        return false;
    if ((needs & IN_CHANNEL) && !is_channel_name(in.current))
        return false;
    return true;
}

void join(Input& in) {
    // A tab for a channel we are not in (left over from "/msg #x") must not
    // swallow the JOIN, or the channel could never be entered from it.
    if (const auto index = find_conversation(in.c, in.s.first); index && is_joined(in.c, in.c.conversations[*index]))
        select_conversation(in.c, *index);
    else
        send_line(in.c, "JOIN " + str(in.s.rest));
}

void part(Input& in) { close_current(in.c); }

void list(Input& in) {
    select_conversation(in.c, 0);
    send_line(in.c, "LIST");
}

void msg(Input& in) { send_message(in.c, in.s.first, in.s.tail); }

void query(Input& in) {
    const std::size_t index = open_conversation(in.c, in.s.first);
    in.c.conversations[index].unasked = false;
    select_conversation(in.c, index);
}

void me(Input& in) { send_message(in.c, in.current, "\x01" "ACTION " + str(in.s.rest) + "\x01"); }

// NICK and WHOIS: the row's command and the first word.
void command_on_first(Input& in) { send_line(in.c, str(in.word) + " " + str(in.s.first)); }

void topic(Input& in) {
    send_line(in.c, in.s.rest.empty() ? "TOPIC " + in.current : "TOPIC " + in.current + " :" + str(in.s.rest));
}

void invite(Input& in) { send_line(in.c, "INVITE " + str(in.s.first) + " " + in.current); }

// The row's mode change for the first word in the selected channel.
void mode(Input& in) { send_line(in.c, "MODE " + in.current + " " + str(in.word) + " " + str(in.s.first)); }

void kick(Input& in) { send_line(in.c, "KICK " + in.current + " " + str(in.s.first) + " :" + str(in.s.tail)); }

void clear(Input& in) { in.c.conversations[in.c.selected].lines.clear(); }

void quit(Input& in) { send_line(in.c, "QUIT :Vi ses"); }

void help(Input& in) { notify(in.c, str(HELP_TEXT)); }

struct CommandRow {
    std::string_view name;  // as typed, in lower case
    unsigned needs;
    // Nothing for a command the submit path of the input line handles before
    // the parser (it opens a connection); the parser does not know it.
    void (*run)(Input&);
    std::string_view word;
    std::string_view help;  // its entry in the help text; empty for an alias
};

// In the order of the help text.
constexpr std::array<CommandRow, 21> COMMANDS{{
    {"/join", CHANNEL_ARGUMENT, join, {}, "/join #kanal"},
    {"/j", CHANNEL_ARGUMENT, join, {}, {}},
    {"/part", NOTHING, part, {}, "/part"},
    {"/leave", NOTHING, part, {}, {}},
    {"/list", NOTHING, list, {}, "/list"},
    {"/msg", NOTHING, msg, {}, "/msg nick tekst"},
    {"/query", NICK_ARGUMENT, query, {}, "/query nick"},
    {"/me", IN_CONVERSATION, me, {}, "/me tekst"},
    {"/nick", ARGUMENT, command_on_first, "NICK", "/nick navn"},
    {"/whois", ARGUMENT, command_on_first, "WHOIS", "/whois nick"},
    {"/topic", IN_CHANNEL, topic, {}, "/topic emne"},
    {"/invite", IN_CHANNEL | ARGUMENT, invite, {}, "/invite Q"},
    {"/op", IN_CHANNEL | ARGUMENT, mode, "+o", "/op nick"},
    {"/deop", IN_CHANNEL | ARGUMENT, mode, "-o", "/deop nick"},
    {"/voice", IN_CHANNEL | ARGUMENT, mode, "+v", "/voice nick"},
    {"/devoice", IN_CHANNEL | ARGUMENT, mode, "-v", "/devoice nick"},
    {"/kick", IN_CHANNEL | ARGUMENT, kick, {}, "/kick nick"},
    {"/clear", NOTHING, clear, {}, "/clear"},
    {"/server", NOTHING, nullptr, {}, "/server vært:6697"},
    {"/quit", NOTHING, quit, {}, "/quit"},
    {"/help", NOTHING, help, {}, {}},
}};

constexpr std::string_view HELP_GAP = "   ";

constexpr std::size_t help_size() {
    std::size_t size = 0;
    for (const CommandRow& row : COMMANDS)
        if (!row.help.empty())
            size += (size == 0 ? 0 : HELP_GAP.size()) + row.help.size();
    return size;
}

// The help entries joined by HELP_GAP, built from the table when compiling.
constexpr auto HELP_CHARS = [] {
    std::array<char, help_size()> text{};
    std::size_t at = 0;
    const auto put = [&](std::string_view piece) {
        for (const char ch : piece)
            text[at++] = ch;
    };
    for (const CommandRow& row : COMMANDS) {
        if (row.help.empty())
            continue;
        if (at != 0)
            put(HELP_GAP);
        put(row.help);
    }
    return text;
}();

// False when the line's command is not in the table or lacks what it needs,
// so the caller shows the fallback line.
bool run_command(ChatConnection& c, const Split& s) {
    for (const CommandRow& row : COMMANDS) {
        if (row.name != s.command)
            continue;
        Input in{c, s, c.conversations[c.selected].name, row.word};
        if (!row.run || !meets(in, row.needs))
            return false;
        row.run(in);
        return true;
    }
    return false;
}

}  // namespace

constexpr std::string_view HELP_TEXT(HELP_CHARS.data(), HELP_CHARS.size());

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
    if (text.size() > irc::MAX_MESSAGE_TEXT && is_snakko_target(c.target)) {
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
    if (const auto index = find_conversation(c, target)) {
        c.conversations[*index].unasked = false;  // the user has answered
        select_conversation(c, *index);
    }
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
