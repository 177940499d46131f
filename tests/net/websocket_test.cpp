// The shared server's transport against a secure WebSocket peer made with
// Beast's server side on loopback.

#include "support.hpp"

#include "runtime/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <gtest/gtest.h>

namespace {

using namespace test;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using snakko::net::CLOSED_NORMALLY;
using snakko::net::Shared;
using TlsStream = asio::ssl::stream<tcp::socket>;
using WsStream = websocket::stream<TlsStream>;

// For the awaits where an error is an expected end: the code comes back as a value instead of
// being thrown into the test's future.
constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

struct WsPeer {
    WsPeer() { test_ca().use_certificate(context, {"localhost", "127.0.0.1"}); }

    // Points the Shared target at this peer. The URL's host must be one of the certificate's
    // names, and the port is the one the system gave the acceptor.
    snakko::net::ConnectOptions options() const {
        snakko::net::ConnectOptions o;
        o.shared_url = "wss://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/chat";
        return o;
    }

    PeerLoop loop;
    tcp::acceptor acceptor{loop.io(), loopback()};
    asio::ssl::context context{asio::ssl::context::tls_server};
};

// Accepts TLS and reads the upgrade request; the caller answers it.
struct Opening {
    std::unique_ptr<WsStream> ws;
    http::request<http::string_body> request;
};

asio::awaitable<Opening> open(WsPeer& peer) {
    auto socket = co_await peer.acceptor.async_accept(asio::use_awaitable);
    Opening o;
    o.ws = std::make_unique<WsStream>(std::move(socket), peer.context);
    co_await o.ws->next_layer().async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    beast::flat_buffer buffer;
    // The request is read here, not by async_accept, so a test can look at it and may answer with
    // something other than an upgrade. The buffer is dropped afterwards, which loses nothing
    // because a WebSocket client sends no frames before the upgrade is answered.
    co_await http::async_read(o.ws->next_layer(), buffer, o.request, asio::use_awaitable);
    co_return o;
}

asio::awaitable<std::string> read_text(WsStream& ws) {
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, asio::use_awaitable);
    co_return beast::buffers_to_string(buffer.data());
}

// text is taken by value: asio::buffer only refers to it, and the coroutine's frame keeps it alive
// until the write is done.
asio::awaitable<void> write_text(WsStream& ws, std::string text) {
    ws.text(true);
    co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
}

struct Seen {
    std::string target;
    std::string host;
    std::vector<std::string> messages;
    bool pong = false;
    std::string end;  // how the peer's last read ended
};

TEST(WebSocket, RegistersRelaysBothWaysAndAnswersPingFrames) {
    WsPeer peer;
    auto seen = peer.loop.spawn([&]() -> asio::awaitable<Seen> {
        auto o = co_await open(peer);
        Seen s;
        s.target = std::string(o.request.target());
        s.host = std::string(o.request[http::field::host]);
        auto& ws = *o.ws;
        co_await ws.async_accept(o.request, asio::use_awaitable);
        // Beast calls this only while a read is running, so the pong is noticed during a later
        // read_text. s is captured by reference and lives in the same coroutine frame.
        ws.control_callback([&s](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong)
                s.pong = true;
        });
        for (int i = 0; i < 2; ++i) {
            auto message = co_await read_text(ws);
            s.messages.push_back(message);
        }
        co_await write_text(ws, "PING :x");
        // Sent between two text messages to show that it yields no event: the test sees PING :x
        // and then the welcome.
        ws.binary(true);
        co_await ws.async_write(asio::buffer(std::string("binary is ignored")), asio::use_awaitable);
        co_await write_text(ws, ":irc.example 001 Mette :Velkommen");
        // The next message is the client's own line: the text PING got no answer.
        auto own = co_await read_text(ws);
        s.messages.push_back(own);
        // A ping frame, unlike the text PING above, has to be answered. The NOTICE behind it makes
        // the test send QUIT, so the read that waits for QUIT is the one that takes in the pong.
        co_await ws.async_ping({}, asio::use_awaitable);
        co_await write_text(ws, ":irc.example NOTICE Mette :pinged");
        auto quit = co_await read_text(ws);
        s.messages.push_back(quit);
        beast::flat_buffer rest;
        auto [ec, n] = co_await ws.async_read(rest, as_tuple);
        s.end = ec.message();
        co_return s;
    });

    snakko::runtime::Runtime rt;
    Repaints repaints;
    auto ends = snakko::net::start_connection(Shared{}, "Mette", repaints.handle(), peer.options());
    EXPECT_EQ(next_event(ends.events), NetEvent::line("PING :x"));
    EXPECT_EQ(next_event(ends.events), NetEvent::line(":irc.example 001 Mette :Velkommen"));
    ASSERT_TRUE(ends.commands.try_send("PRIVMSG #danmark :hej"));
    EXPECT_EQ(next_event(ends.events), NetEvent::line(":irc.example NOTICE Mette :pinged"));
    ASSERT_TRUE(ends.commands.try_send("QUIT :farvel"));
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    // One repaint per event: three lines and Closed make 4. The binary message and the ping frame
    // add none.
    EXPECT_EQ(*repaints.count, 4);

    auto s = get_within(seen);
    EXPECT_EQ(s.target, "/chat");
    EXPECT_EQ(s.host, "localhost:" + std::to_string(peer.acceptor.local_endpoint().port()));
    EXPECT_EQ(s.messages, (std::vector<std::string>{"NICK Mette", "USER snakko 0 * :Snakkonet",
                                                    "PRIVMSG #danmark :hej", "QUIT :farvel"}));
    EXPECT_TRUE(s.pong);
    // The transport was dropped without a closing handshake.
    EXPECT_NE(s.end, beast::error_code(websocket::error::closed).message());
    EXPECT_NE(s.end, "Success");
}

TEST(WebSocket, AFullServerIsReportedInDanish) {
    WsPeer peer;
    auto refused = peer.loop.spawn([&]() -> asio::awaitable<void> {
        auto o = co_await open(peer);
        // Answers the upgrade with plain HTTP on the TLS layer, so the WebSocket is never opened.
        // prepare_payload sets the length that tells the client where the body ends.
        http::response<http::string_body> response{http::status::service_unavailable, o.request.version()};
        response.body() = "full";
        response.prepare_payload();
        co_await http::async_write(o.ws->next_layer(), response, asio::use_awaitable);
    });
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(Shared{}, "Mette", {}, peer.options());
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed("Serveren er fuld. Prøv igen senere.")});
    get_within(refused);
}

struct EndCase {
    const char* name;
    std::vector<std::string> messages;  // sent after the registration
    // close_frame does the closing handshake, drop lets the socket go without a word, and wait
    // keeps reading until the client leaves.
    enum { close_frame, drop, wait } end;
    std::vector<NetEvent> events;
};

TEST(WebSocket, HowThePeerEndsDecidesTheReason) {
    // The second case brackets the bound: 8192 characters still arrive as a line, 8193 end the
    // connection, and that message is not delivered. A close frame and a bare drop give the same
    // reason.
    const std::vector<EndCase> cases = {
        {"a close frame", {":irc.example NOTICE Mette :bye"}, EndCase::close_frame,
         {NetEvent::line(":irc.example NOTICE Mette :bye"), NetEvent::closed(std::string(CLOSED_NORMALLY))}},
        {"a message over the line bound",
         {std::string(8192, 'a'), std::string(8193, 'b')},
         EndCase::wait,
         {NetEvent::line(std::string(8192, 'a')), NetEvent::closed("max line length exceeded")}},
        {"the transport simply dropping", {":irc.example NOTICE Mette :gone"}, EndCase::drop,
         {NetEvent::line(":irc.example NOTICE Mette :gone"), NetEvent::closed(std::string(CLOSED_NORMALLY))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsPeer peer;
        auto done = peer.loop.spawn([&]() -> asio::awaitable<void> {
            auto o = co_await open(peer);
            auto& ws = *o.ws;
            co_await ws.async_accept(o.request, asio::use_awaitable);
            for (int i = 0; i < 2; ++i)
                co_await read_text(ws);
            for (const auto& m : c.messages)
                co_await write_text(ws, m);
            if (c.end == EndCase::close_frame)
                co_await ws.async_close(websocket::close_code::normal, as_tuple);
            // Returning destroys o and with it the socket, with neither a close frame nor a TLS
            // shutdown.
            if (c.end == EndCase::drop)
                co_return;
            beast::flat_buffer rest;
            co_await ws.async_read(rest, as_tuple);
        });
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(Shared{}, "Mette", {}, peer.options());
        EXPECT_EQ(events_until_closed(ends.events), c.events);
        get_within(done);
    }
}

TEST(WebSocket, SilenceEndsTheConnectionAfterTheReceiveTimeOut) {
    WsPeer peer;
    auto silent = peer.loop.spawn([&]() -> asio::awaitable<std::string> {
        auto o = co_await open(peer);
        auto& ws = *o.ws;
        co_await ws.async_accept(o.request, asio::use_awaitable);
        beast::flat_buffer rest;
        // The peer goes on reading, so it takes the two registration messages and then stays
        // quiet. It leaves the loop when the client has given up and the read fails.
        for (;;) {
            rest.clear();
            auto [ec, n] = co_await ws.async_read(rest, as_tuple);
            if (ec)
                break;
        }
        co_return std::string("ended");
    });
    snakko::runtime::Runtime rt;
    auto options = peer.options();
    options.receive_timeout = 200ms;
    auto ends = snakko::net::start_connection(Shared{}, "Mette", {}, options);
    EXPECT_EQ(events_until_closed(ends.events), std::vector<NetEvent>{NetEvent::closed("Der kom intet svar i tide.")});
    EXPECT_EQ(get_within(silent), "ended");
}

TEST(WebSocket, ASendThatCannotGoOutTimesOut) {
    WsPeer peer;
    std::atomic<bool> release{false};
    auto stalled = peer.loop.spawn([&]() -> asio::awaitable<void> {
        auto o = co_await open(peer);
        auto& ws = *o.ws;
        co_await ws.async_accept(o.request, asio::use_awaitable);
        // The registration is let through, so the stall falls on the queued commands and not on
        // opening the connection.
        for (int i = 0; i < 2; ++i)
            co_await read_text(ws);
        // Stops reading, so the client's socket buffers fill up.
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex);
        // Lasts at least 2000 * 5 ms = 10 s unless released, and ws stays alive meanwhile: the
        // socket is open but unread, so the client can end only by its own time-out.
        for (int i = 0; i < 2000 && !release; ++i) {
            timer.expires_after(5ms);
            co_await timer.async_wait(as_tuple);
        }
    });
    snakko::runtime::Runtime rt;
    auto options = peer.options();
    options.send_timeout = 300ms;
    auto ends = snakko::net::start_connection(Shared{}, "Mette", {}, options);
    // Far more than loopback buffers hold, in lines of any size the task takes.
    const std::string big(256 * 1024, 'x');
    // Each line is 256 * 1024 = 262144 characters plus the prefix. All sends are accepted even if
    // the task takes none yet, as their number equals the queue's capacity.
    for (std::size_t i = 0; i < snakko::net::COMMAND_CAPACITY; ++i)
        ASSERT_TRUE(ends.commands.try_send("PRIVMSG #danmark :" + big));
    auto events = events_until_closed(ends.events);
    // Released only once the events are in, or the peer's exit could end the connection before the
    // time-out. It has to come before get_within, which would otherwise wait out the hold.
    release = true;
    EXPECT_EQ(events, std::vector<NetEvent>{NetEvent::closed("Der kom intet svar i tide.")});
    get_within(stalled);
}

}  // namespace
