/*
 * Checks how one IRC line is split into source, command and parameters, and which nicks and
 * channel names are accepted. The parser's result refers to the line it was given, so parsed()
 * copies it into a type that owns its strings before anything is compared. A separate test pins
 * down that the views really point into the line. The two name rules are plain tables of names on
 * both sides of each limit.
 */
#include "irc/line.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace snakko::irc {
namespace {

// Owns its strings, so an expected value can be written in a table and outlive the line it is
// compared with.
struct Parsed {
    std::string source;
    std::string command;
    std::vector<std::string> params;

    friend bool operator==(const Parsed&, const Parsed&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Parsed& p) {
        os << "{source='" << p.source << "' command='" << p.command << "' params=[";
        for (const auto& s : p.params)
            os << "'" << s << "' ";
        return os << "]}";
    }
};

// Copies while the line is still alive. The command is taken as it is, already in upper case from
// the parser.
Parsed parsed(std::string_view line) {
    const IrcMessage m = parse_line(line);
    Parsed p{std::string(m.source), m.command, {}};
    for (auto v : m.params)
        p.params.emplace_back(v);
    return p;
}

struct ParseCase {
    const char* line;
    Parsed expected;
};

TEST(ParseLine, Cases) {
    // The source ends at the first '!', so "a!b!c" gives "a". Leading tags are dropped, and a line
    // with nothing but tags gives an empty message. Several spaces between parameters count as
    // one, but after the first " :" the rest is a single parameter with its colons and trailing
    // spaces kept. That is why ":" alone still adds an empty parameter, while the space after
    // "PING " adds none.
    const ParseCase cases[] = {
        {":Q!service@Snakkonet PRIVMSG #danmark :Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen kanal.",
         {"Q", "PRIVMSG", {"#danmark", "Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen kanal."}}},
        {":Snakkonet CAP * LS :", {"Snakkonet", "CAP", {"*", "LS", ""}}},
        {"USER snakko 0 * :Snakkonet", {"", "USER", {"snakko", "0", "*", "Snakkonet"}}},
        {"user snakko   0    * :Snakkonet  ", {"", "USER", {"snakko", "0", "*", "Snakkonet  "}}},
        {"@time=x;y=z USER snakko 0 * :Snakkonet", {"", "USER", {"snakko", "0", "*", "Snakkonet"}}},
        {"@a=b :nick!u@h PRIVMSG #x :hi", {"nick", "PRIVMSG", {"#x", "hi"}}},
        {"@tags-without-space", {}},
        {"", {}},
        {" \t\r ", {}},
        {"\u00a0\u2003PING :x", {"", "PING", {"x"}}},  // Unicode white space before the command
        {":server", {"server", "", {}}},
        {":server.name 001 anna :Velkommen", {"server.name", "001", {"anna", "Velkommen"}}},
        {":a!b!c PRIVMSG x :y", {"a", "PRIVMSG", {"x", "y"}}},
        {"PRIVMSG #x :a :b :c", {"", "PRIVMSG", {"#x", "a :b :c"}}},
        {"PrIvMsG #x y", {"", "PRIVMSG", {"#x", "y"}}},
        {"ping", {"", "PING", {}}},
        {"PING ", {"", "PING", {}}},
        {"NICK a\tb", {"", "NICK", {"a\tb"}}},                 // a tab is part of a parameter
        {"TOPIC #x :", {"", "TOPIC", {"#x", ""}}},
        {"CMD a b c d e f g h i j k l m n o p q", {"", "CMD", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"}}},
        {"éçà ünïcode", {"", "éçà", {"ünïcode"}}},           // only a-z are upper-cased
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parsed(c.line), c.expected);
    }
}

TEST(ParseLine, ViewsPointIntoTheLine) {
    // A named string, because the message must not be used after its line is gone.
    const std::string line = ":anna!u@h PRIVMSG #x :hej";
    const IrcMessage m = parse_line(line);
    // One past the start, since the colon is not part of the source.
    EXPECT_EQ(m.source.data(), line.data() + 1);
    ASSERT_EQ(m.params.size(), 2u);
    // "hej" is the last three bytes of the line, so its view must start three before the end.
    EXPECT_EQ(m.params[1].data(), line.data() + line.size() - 3);
    // Asking beyond the last parameter gives an empty text, so callers need not check the count
    // first.
    EXPECT_EQ(m.param(5), "");
    EXPECT_EQ(m.last(), "hej");
}

TEST(NickRule, Cases) {
    // At most 24 characters, beginning with an ASCII letter; digits, '-', '_' and square brackets
    // may follow. Reserved names are refused in any letter case, but only as the whole nick:
    // "status" is refused and "Status1" is allowed.
    const struct {
        std::string nick;
        bool valid;
    } cases[] = {
        {"a", true},
        {std::string(24, 'a'), true},
        {std::string(25, 'a'), false},
        {"", false},
        {"1abc", false},
        {"_abc", false},
        {"-abc", false},
        {"a1-[]_B", true},
        {"Q", false},
        {"q", false},
        {"SNAKKO", false},
        {"status", false},
        {"Status1", true},
        {"a\\b", false},
        {"a^b", false},
        {"a{b}", false},
        {"a|b", false},
        {"a`b", false},
        {"a b", false},
        {"æble", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nick);
        EXPECT_EQ(is_valid_nick(c.nick), c.valid);
    }
}

TEST(ChannelRule, Cases) {
    // The limit is 40 bytes with the '#' included and is not counted in characters: '#', 38 x a
    // and a two-byte "æ" make 41 bytes and fail, although they are only 40 characters. Letters and
    // numbers of other scripts are allowed, symbols are not.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"#", false},
        {"#a", true},
        {"#æøå", true},
        {"#mix-dk.2_x", true},
        {"#Danmark", true},
        {"#a b", false},
        {"#a,b", false},
        {"#a#b", false},
        {"&local", false},
        {"a", false},
        {"#" + std::string(39, 'a'), true},   // 40 bytes
        {"#" + std::string(40, 'a'), false},  // 41 bytes
        {"#" + std::string(19, 'a') + "æ", true},   // 22 bytes: counted in bytes
        {"#" + std::string(38, 'a') + "æ", false},  // 41 bytes
        {"#٣", true},                         // Arabic-Indic digit: numeric category
        {"#Ⅻ", true},                         // letter number
        {"#\xff", false},                     // not UTF-8
        {"#😀", false},                        // symbol
        {"#a\t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_channel_name(c.name), c.valid);
    }
}

}  // namespace
}  // namespace snakko::irc
