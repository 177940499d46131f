// The shared server over real TLS and WebSocket on loopback: the path, the
// messages it takes and refuses, the keep-alive and the time limits, flood
// control and the limits per address.

#include "shared_fixture.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <openssl/ssl.h>

namespace test {
namespace {

using namespace std::chrono_literals;
namespace websocket = boost::beast::websocket;
using Options = snakko::gateway::SharedOptions;

constexpr auto welcome = " 001 ";
// Part of the last line a JOIN is answered with, so reading up to it leaves nothing of the join
// for the next read().
std::string greeting_part() { return "Velkommen til Snakkonet"; }

TEST_F(SharedServerTest, TwoUsersChatInTheHouseChannel) {
    start();
    auto anna = client();
    auto bent = client();
    ASSERT_TRUE(anna->upgraded()) << anna->failure();
    ASSERT_TRUE(bent->upgraded()) << bent->failure();
    anna->register_as("anna");
    bent->register_as("bent");
    anna->send("JOIN #danmark");
    // Collects the whole answer to the JOIN; the first line is the user's own join and the last is
    // the greeting from Q.
    const Lines joined = anna->read_until(contains(greeting_part()));
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.front(), ":anna!user@local JOIN :#danmark");
    EXPECT_EQ(joined.back(),
              ":Q!service@Snakkonet PRIVMSG #danmark :Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen "
              "kanal.");
    bent->send("JOIN #danmark");
    bent->read_until(contains(greeting_part()));
    // Anna had read everything up to her own greeting, so this must be her very next line.
    EXPECT_EQ(anna->read(), ":bent!user@local JOIN :#danmark");

    bent->send("PRIVMSG #danmark :hej anna 👋");
    EXPECT_EQ(anna->read(), ":bent!user@local PRIVMSG #danmark :hej anna 👋");

    // The replies to what came before a QUIT still arrive, then a normal close.
    bent->send("PING :før");
    bent->send("QUIT :farvel");
    // The first line bent gets after his greeting, which also shows that his own PRIVMSG was not
    // echoed to him.
    EXPECT_EQ(bent->read(), ":Snakkonet PONG Snakkonet :før");
    EXPECT_TRUE(bent->wait_closed());
    EXPECT_EQ(bent->close_code(), static_cast<unsigned>(websocket::close_code::normal));
    // The others see a fixed text and not the "farvel" that bent gave.
    EXPECT_EQ(anna->read(), ":bent!user@local QUIT :Offline");
}

// A plain HTTPS request: the status line's code.
unsigned https_get(unsigned short port, const std::string& target) {
    namespace http = boost::beast::http;
    // Sends no upgrade headers, so it reaches the answers for ordinary requests. A failed read
    // gives 0, which no expected status equals; a failed connect, handshake or write throws and
    // fails the test.
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    stream.handshake(asio::ssl::stream_base::client);
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "localhost");
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    boost::system::error_code ec;
    http::read(stream, buffer, response, ec);
    return ec ? 0 : response.result_int();
}

TEST_F(SharedServerTest, OnlyTheChatPathUpgrades) {
    start();
    struct Case {
        std::string path;
        bool upgrades;
    };
    // The path has to match exactly, including case and without a trailing slash, while a query
    // string is ignored.
    for (const Case& c : {Case{"/chat", true}, Case{"/chat?v=1", true}, Case{"/", false}, Case{"/chat/", false},
                          Case{"/chatroom", false}, Case{"/Chat", false}}) {
        SCOPED_TRACE(c.path);
        WsClient ws(port(), c.path);
        EXPECT_EQ(ws.upgraded(), c.upgrades) << ws.failure();
        if (!c.upgrades) {
            EXPECT_EQ(ws.refusal().status, 404u);
        }
    }
    // A browser's Origin header makes no difference.
    WsClient from_page(port(), "/chat", {{"Origin", "https://example.org"}});
    EXPECT_TRUE(from_page.upgraded()) << from_page.failure();
    // A request that does not ask for the upgrade is told to.
    EXPECT_EQ(https_get(port(), "/chat"), 426u);
    // The path decides before the missing upgrade does: only the chat path gets 426, and an
    // unknown one gets 404.
    EXPECT_EQ(https_get(port(), "/index.html"), 404u);
    // The load balancer's health check.
    EXPECT_EQ(https_get(port(), "/health"), 200u);
    // Like the chat path, the health path matches whole and not as a prefix.
    EXPECT_EQ(https_get(port(), "/health/x"), 404u);
}

TEST_F(SharedServerTest, AMessageThatIsNotOneLineEndsTheConnectionWithAReason) {
    start();
    struct Case {
        std::string name;
        std::string message;
        bool binary;
        websocket::close_code code;
        std::string reason;
    };
    // The first message is 18 + 8192 = 8210 bytes and so over the limit. The one with a NUL gives
    // its length, 9, because a string built from the bare literal would stop at the NUL and lose
    // the "b".
    const std::vector<Case> cases{
        {"over 8192 bytes", "PRIVMSG #danmark :" + std::string(8192, 'x'), false, websocket::close_code::too_big,
         "Beskeden er for lang."},
        {"CR LF inside", "PING :a\r\nPING :b", false, websocket::close_code::policy_error,
         "En besked skal være én IRC-linje."},
        {"LF inside", "PING :a\nPING :b", false, websocket::close_code::policy_error,
         "En besked skal være én IRC-linje."},
        {"NUL inside", std::string("PING :a\0b", 9), false, websocket::close_code::policy_error,
         "En besked skal være én IRC-linje."},
        {"binary", "PING :a", true, websocket::close_code::unknown_data, "Kun tekstbeskeder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ws = client();
        ASSERT_TRUE(ws->upgraded()) << ws->failure();
        // The nick is the same in all cases and once more below, so the server must have given it
        // up when it ended the previous connection.
        ws->register_as("nina");
        if (c.binary)
            ws->send_binary(c.message);
        else
            ws->send(c.message);
        // The code and the reason come from the close frame, so the connection has to be read to
        // its end before they are compared.
        EXPECT_TRUE(ws->wait_closed());
        EXPECT_EQ(ws->close_code(), static_cast<unsigned>(c.code));
        EXPECT_EQ(ws->close_reason(), c.reason);
    }
    // 8192 bytes is still a line: refused as too long for a command, and the
    // connection stays.
    auto ws = client();
    ws->register_as("nina");
    // The prefix "PRIVMSG #danmark :" is 18 bytes, which makes the message exactly 8192 bytes, the
    // longest that does not close the connection.
    ws->send("PRIVMSG #danmark :" + std::string(8192 - 18, 'x'));
    EXPECT_EQ(ws->read(), ":Snakkonet 400 nina :Ugyldig besked.");
    // An answer to this shows that the refusal above cost the client the command and not the
    // connection.
    ws->send("PING :stadig");
    EXPECT_EQ(ws->read(), ":Snakkonet PONG Snakkonet :stadig");
}

TEST_F(SharedServerTest, AFullServerAnswersTheUpgradeWith503) {
    // Two places, which first and second fill; both must stay connected while the third one tries.
    start([](Options& o) { o.max_connections = 2; });
    auto first = client();
    auto second = client();
    ASSERT_TRUE(first->upgraded());
    ASSERT_TRUE(second->upgraded());
    {
        // The refusal comes as an HTTP answer after a completed TLS handshake, which is why there
        // is a status and a body to check.
        WsClient third(port());
        EXPECT_FALSE(third.upgraded());
        EXPECT_EQ(third.refusal().status, 503u);
        EXPECT_EQ(third.refusal().body, "Serveren er fuld. Prøv igen senere.\n");
    }
    // A place that frees up is taken again.
    second.reset();
    // The client dropped its socket without a close frame, and the server frees the place when it
    // notices. The loop therefore tries up to 100 times with 20 ms between, at least two seconds
    // in all, before it counts as a failure.
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
        WsClient again(port());
        admitted = again.upgraded();
        if (!admitted)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(admitted);
}

TEST_F(SharedServerTest, PingFramesKeepAnAnsweringClientAndEndASilentOne) {
    // The idle timeout spans five ping intervals, so a client that answers has several chances
    // before it counts as silent.
    start([](Options& o) {
        o.ping_interval = snakko::gateway::Seconds(0.1);
        o.idle_timeout = snakko::gateway::Seconds(0.5);
    });
    auto answering = client();
    auto silent = client();
    answering->register_as("aase");
    silent->register_as("sine");

    // Reading, the client answers every ping the moment it arrives.
    EXPECT_EQ(answering->read(1500ms), std::nullopt);
    // The 1500 ms of reading is three times the idle timeout, so only the answered pings can have
    // kept this client. At ten pings a second about 15 are due; asking for five leaves room for a
    // slow machine.
    EXPECT_FALSE(answering->closed());
    EXPECT_GE(answering->pings(), 5);
    answering->send("PING :her");
    // Completes the read that found nothing above: it stayed pending, and this line is what it was
    // waiting for.
    EXPECT_EQ(answering->read(), ":Snakkonet PONG Snakkonet :her");

    // The other one read nothing meanwhile, so it answered no ping.
    EXPECT_TRUE(silent->wait_closed());
    // The close frame waited in the socket behind the unread pings. The control callback stored
    // its code and reason as it arrived, so they can be checked even if the teardown itself
    // reported an error.
    EXPECT_EQ(silent->close_code(), static_cast<unsigned>(websocket::close_code::going_away));
    EXPECT_EQ(silent->close_reason(), "Intet svar fra klienten.");
}

TEST_F(SharedServerTest, SilentSocketsAreClosed) {
    start([](Options& o) {
        o.handshake_timeout = snakko::gateway::Seconds(0.3);
        o.registration_timeout = snakko::gateway::Seconds(0.3);
    });
    // A TCP connection that never starts TLS.
    asio::io_context io;
    asio::ip::tcp::socket raw(io);
    raw.connect({asio::ip::make_address("127.0.0.1"), port()});
    // A blocking read would hang if the server never closed. This way the loop gives up after 300
    // rounds of 10 ms, about three seconds against a timeout of 0.3.
    raw.non_blocking(true);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        char byte;
        boost::system::error_code ec;
        raw.read_some(asio::buffer(&byte, 1), ec);
        // would_block only means that nothing has arrived yet; another error, such as end of file,
        // means the connection is gone.
        ended = ec && ec != asio::error::would_block;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);

    // Upgraded, with a NICK but no USER: not registered.
    auto ws = client();
    ASSERT_TRUE(ws->upgraded());
    ws->send("NICK tove");
    // The condition never holds, so this gathers everything until the connection ends or three
    // seconds pass. closed() below tells which it was.
    const Lines got = ws->read_until([](const std::string&) { return false; }, 3s);
    EXPECT_TRUE(ws->closed());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), ":Snakkonet ERROR :Du valgte ikke et nick i tide. Forbindelsen er lukket.");
    EXPECT_EQ(ws->close_code(), static_cast<unsigned>(websocket::close_code::policy_error));
}

TEST_F(SharedServerTest, FloodControlPacesLinesThenEndsAFlooder) {
    // Four lines may go at once, after that ten a second, and ten can wait in the queue.
    start([](Options& o) {
        o.flood_burst = 4;
        o.flood_rate = 10;
        o.flood_queue = 10;
    });
    auto ws = client();
    ws->register_as("finn");  // NICK and USER took two of the burst
    // Everything beyond the burst is answered, in order, at the pace.
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        ws->send("PING :" + std::to_string(i));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ws->read(), ":Snakkonet PONG Snakkonet :" + std::to_string(i));
    // Two of the burst were left, so two of the six lines pass at once and four wait for their
    // turn: 4 / 10 per second = 400 ms. The bound is 300 ms because the allowance may have grown a
    // little since registration.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_FALSE(ws->closed());

    // More waiting than the queue holds.
    for (int i = 0; i < 30; ++i)
        ws->send("PING :flood");
    // The 30 lines far exceed a full burst and a full queue, 4 + 10 = 14. Answers to the lines
    // that got through may come before the ERROR, so those are read past.
    const Lines got = ws->read_until(contains(" ERROR "), 5s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), ":Snakkonet ERROR :Du sendte for mange linjer for hurtigt. Forbindelsen er lukket.");
    EXPECT_TRUE(ws->wait_closed());
    EXPECT_EQ(ws->close_reason(), "For mange linjer for hurtigt.");
}

// The ERROR line a refused connection gets after its upgrade.
std::string refused_with(WsClient& ws) {
    // Such a connection is upgraded first, so the reason can reach the client as an IRC line.
    // Waiting for the end also makes the close code available to the caller. An empty result means
    // no ERROR line came.
    const Lines got = ws.read_until(contains(" ERROR "), 3s);
    ws.wait_closed();
    return got.empty() ? "" : got.back();
}

TEST_F(SharedServerTest, AnAddressHoldsAndOpensOnlySoManyConnections) {
    // The two limits are told apart by their messages: two connections open at a time, and four
    // opened within a minute.
    start([](Options& o) {
        o.per_address = 2;
        o.connects_per_minute = 4;
    });
    auto one = client();
    auto two = client();
    ASSERT_TRUE(one->upgraded() && two->upgraded());
    auto three = client();
    ASSERT_TRUE(three->upgraded());
    EXPECT_EQ(refused_with(*three),
              ":Snakkonet ERROR :For mange forbindelser fra din adresse. Luk en af dem, og prøv igen.");
    EXPECT_EQ(three->close_code(), static_cast<unsigned>(websocket::close_code::try_again_later));

    // Room again for one, the minute's fourth; a refused one counted too.
    two.reset();
    // Gives the server time to notice the dropped socket; until then the place still counts as
    // taken.
    std::this_thread::sleep_for(100ms);
    auto four = client();
    four->register_as("fire");
    // Leaves only four open, so the next connection is within the limit of two at a time and can
    // be refused only for being the fifth in the minute: one, two, three, four, five.
    one.reset();
    std::this_thread::sleep_for(100ms);
    auto five = client();
    EXPECT_EQ(refused_with(*five),
              ":Snakkonet ERROR :For mange nye forbindelser fra din adresse. Vent et minut, og prøv igen.");
}

TEST_F(SharedServerTest, AForwardedAddressCountsOnlyFromATrustedProxy) {
    const auto forwarded = [](const std::string& address) { return WsClient::Headers{{"X-Forwarded-For", address}}; };
    // With room for one connection per address, two clients can both stay only if the server sees
    // two different addresses.
    start([](Options& o) { o.per_address = 1; });
    auto first = client(forwarded("192.0.2.1"));
    auto second = client(forwarded("192.0.2.2"));
    first->register_as("frida");
    EXPECT_NE(refused_with(*second), "");  // the header means nothing: both are 127.0.0.1

    // Replaces the server, so the counts start again from nothing; the earlier clients belong to
    // the old one.
    start([](Options& o) {
        o.per_address = 1;
        o.trusted_proxies = {"127.0.0.1"};
    });
    auto a = client(forwarded("192.0.2.1"));
    // Neither address in this list is the one a sent, so b has a place of its own.
    auto b = client(forwarded("10.0.0.9, 192.0.2.2"));
    a->register_as("alma");
    b->register_as("bodil");
    // The same forwarded address as a, which is still connected, so this is one more than the
    // single place allows.
    auto again = client(forwarded("192.0.2.1"));
    EXPECT_EQ(refused_with(*again),
              ":Snakkonet ERROR :For mange forbindelser fra din adresse. Luk en af dem, og prøv igen.");
}

TEST_F(SharedServerTest, AccountStepsAreLimitedPerAddress) {
    start([](Options& o) {
        o.registers_per_hour = 1;
        o.failed_logins_per_minute = 2;
    });
    auto ws = client();
    ws->register_as("gaest");
    ws->send("SNAKKO REGISTER karen :hemmeligt-ord");
    EXPECT_EQ(ws->read_until(contains(" 900 ")).back(), ":Snakkonet 900 karen karen :Logget ind som karen.");

    auto other = client();
    other->register_as("gaest2");
    other->send("SNAKKO REGISTER lars :hemmeligt-ord");
    // This connection has created no account itself; it is refused because the one above used up
    // the allowance of the address.
    EXPECT_EQ(other->read(), ":Snakkonet 400 gaest2 :For mange nye konti fra din adresse. Prøv igen senere.");

    // Once karen has left, her nick can be tried.
    ws.reset();
    bool gone = false;
    for (int i = 0; i < 8 && !gone; ++i) {
        other->send("WHOIS karen");
        gone = other->read() == ":Snakkonet 400 gaest2 :Brugeren er ikke online.";
        if (!gone)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(gone);
    // Two wrong passwords use up the minute's allowance, and both still get the ordinary answer.
    for (int i = 0; i < 2; ++i) {
        other->send("SNAKKO LOGIN karen :forkert-ord");
        EXPECT_EQ(other->read(), ":Snakkonet 400 gaest2 :Forkert nick eller adgangskode.");
    }
    // Not even the right password is looked at now.
    other->send("SNAKKO LOGIN karen :hemmeligt-ord");
    EXPECT_EQ(other->read(),
              ":Snakkonet 400 gaest2 :For mange forkerte forsøg fra din adresse. Vent et minut, og prøv igen.");
}

TEST_F(SharedServerTest, OnlyTls12And13AreSpoken) {
    start();
    // WsClient lowers its own security level for a pinned version so that it can offer this one,
    // which leaves the refusal to the server.
    EXPECT_FALSE(WsClient(port(), "/chat", {}, TLS1_1_VERSION).upgraded());
    EXPECT_TRUE(WsClient(port(), "/chat", {}, TLS1_2_VERSION).upgraded());
    EXPECT_TRUE(WsClient(port(), "/chat", {}, TLS1_3_VERSION).upgraded());
}

}  // namespace
}  // namespace test
