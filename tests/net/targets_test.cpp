// The window's initial target and the WebSocket URL forms the task accepts.

#include "net/connection.hpp"
#include "net/task.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace snakko::net::detail {
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to sit in the
// namespace of WssUrl. Without it a failed comparison would not show the host, port and path in
// this readable form.
inline void PrintTo(const WssUrl& u, std::ostream* os) { *os << u.host << " port " << u.port << " " << u.target; }
}  // namespace snakko::net::detail
namespace snakko::net {
// Irc lives in the outer net namespace, so its printer needs a namespace block of its own.
inline void PrintTo(const Irc& i, std::ostream* os) { *os << i.host << " port " << i.port; }
}  // namespace snakko::net

namespace {

using snakko::net::ConnectionTarget;
using snakko::net::Local;
using snakko::net::Shared;

TEST(Targets, OnlyAnExactLocalArgumentChoosesTheLocalServer) {
    struct Case {
        std::vector<const char*> argv;
        bool local;
    };
    // The refused spellings are a longer word, a single dash and no dash, so neither a prefix nor
    // a loose match is enough. The third case has the flag between two other arguments, which
    // shows that its position after the program name is free.
    const std::vector<Case> cases = {
        {{"snakkonet"}, false},
        {{"snakkonet", "--local"}, true},
        {{"snakkonet", "--x", "--local", "y"}, true},
        {{"snakkonet", "--locale"}, false},
        {{"snakkonet", "-local"}, false},
        {{"snakkonet", "local"}, false},
        {{"--local"}, false},  // the program name itself does not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv.size()) + " args, last " + c.argv.back());
        const ConnectionTarget expected = c.local ? ConnectionTarget{Local{}} : ConnectionTarget{Shared{}};
        // The array has no null pointer after its last argument, unlike the argv of main, so
        // initial_target has to stop at the count it is given.
        EXPECT_EQ(snakko::net::initial_target(static_cast<int>(c.argv.size()), c.argv.data()), expected);
    }
}

TEST(Targets, SharedServerUrlIsTheBuiltInHostOnTheChatPath) {
    const auto url = snakko::net::detail::parse_wss_url(snakko::net::SHARED_SERVER_URL);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->port, 443);
    EXPECT_EQ(url->target, "/chat");
    // Building the URL again from the parsed host also rules out a written port: with ":443" in it
    // the constant would pass the checks above and fail here.
    EXPECT_EQ(std::string(snakko::net::SHARED_SERVER_URL), "wss://" + url->host + "/chat");
}

TEST(Targets, WebSocketUrls) {
    using snakko::net::detail::WssUrl;
    struct Case {
        const char* url;
        std::optional<WssUrl> parsed;
    };
    // A missing port becomes 443 and a missing path becomes "/", while the brackets around an IPv6
    // address are removed. A colon with no digits is refused instead of falling back to 443, and
    // 70000 is beyond the largest port, 65535.
    const std::vector<Case> cases = {
        {"wss://chat.example/chat", WssUrl{"chat.example", 443, "/chat"}},
        {"wss://localhost:8443/chat", WssUrl{"localhost", 8443, "/chat"}},
        {"wss://[::1]:8443/chat", WssUrl{"::1", 8443, "/chat"}},
        {"wss://chat.example", WssUrl{"chat.example", 443, "/"}},
        {"ws://chat.example/chat", std::nullopt},
        {"https://chat.example/chat", std::nullopt},
        {"wss:///chat", std::nullopt},
        {"wss://chat.example:/chat", std::nullopt},
        {"wss://chat.example:0/chat", std::nullopt},
        {"wss://chat.example:70000/chat", std::nullopt},
        {"wss://user@chat.example/chat", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(snakko::net::detail::parse_wss_url(c.url), c.parsed);
    }
}

TEST(Targets, HostAndPortForms) {
    using snakko::net::Irc;
    struct Case {
        const char* text;
        std::optional<Irc> parsed;
    };
    // The default passed below, 6697, applies just where no colon follows the host.
    // "irc.example.net:" is therefore refused, and 65536 is the first number too large for a port.
    const std::vector<Case> cases = {
        {"irc.example.net", Irc{"irc.example.net", 6697}},
        {"irc.example.net:7000", Irc{"irc.example.net", 7000}},
        {"[::1]:6800", Irc{"::1", 6800}},
        {"[::1]", Irc{"::1", 6697}},
        {"127.0.0.1:1", Irc{"127.0.0.1", 1}},
        {"irc.example.net:", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1", std::nullopt},
        {":6697", std::nullopt},
        {"", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:12a", std::nullopt},
        {"host:-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(snakko::net::parse_host_port(c.text, 6697), c.parsed);
    }
}

}  // namespace
