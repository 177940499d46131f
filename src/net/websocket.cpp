// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/task.hpp"

#include "irc/error.hpp"
#include "irc/line_reader.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <charconv>

namespace snakko::net::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using namespace asio::experimental::awaitable_operators;

std::optional<WssUrl> parse_wss_url(std::string_view url) {
    constexpr std::string_view scheme = "wss://";
    if (!url.starts_with(scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    // After the scheme, `chat/irc` splits at index 4 into the endpoint `chat` and the target
    // `/irc`. Without a slash, npos makes substr take the whole rest, and the target stays `/`.
    const auto slash = url.find('/');
    const auto endpoint = parse_host_port(url.substr(0, slash), 443);
    // These characters mean user info, or a query or fragment with no slash before it; none of
    // them may end up in the host name.
    if (!endpoint || endpoint->host.find_first_of(" @?#") != std::string::npos)
        return std::nullopt;
    WssUrl result{endpoint->host, endpoint->port, "/"};
    if (slash != std::string_view::npos)
        result.target = std::string(url.substr(slash));
    return result;
}

namespace {

// Messages are held to the bound of a line on the byte streams, so one
// message can neither freeze the window nor grow memory without limit.
constexpr std::size_t MAX_MESSAGE = irc::MAX_LINE;

using WebSocket = websocket::stream<asio::ssl::stream<tcp::socket>>;

// Everything one connection attempt uses, held by shared_ptr so that an opening that outlives its
// time-out still finds its stream and resolver. `context` must stay declared before `ws`: the
// stream is built from it and has to be destroyed first.
struct WsState {
    WsState(const asio::any_io_executor& ex, asio::ssl::context configured)
        : context(std::move(configured)), ws(ex, context), resolver(ex) {}
    asio::ssl::context context;
    WebSocket ws;
    tcp::resolver resolver;
};

// The TCP socket beneath the WebSocket and TLS layers. Closing it ends the connection without a
// closing exchange on either layer.
tcp::socket& socket_of(WebSocket& ws) { return ws.next_layer().next_layer(); }

// Takes `url` by value because the coroutine can outlive the call to run_shared that started it.
asio::awaitable<error_code> open_websocket(std::shared_ptr<WsState> state, WssUrl url) {
    auto& ws = state->ws;
    const error_code tls_ec = co_await open_tls(ws.next_layer(), state->resolver, url.host, url.port);
    if (tls_ec)
        co_return tls_ec;
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        // The opening carries no headers beyond those the protocol needs.
        request.erase(http::field::user_agent);
    }));
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the port: `::1` with port 8443 becomes `[::1]:8443`. The default port 443 is left out.
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port != 443)
        host += ":" + std::to_string(url.port);
    websocket::response_type response;
    auto [ec] = co_await ws.async_handshake(response, host, url.target, asio::as_tuple(asio::use_awaitable));
    // A 503 answer to the upgrade gets a reason of its own; other refusals keep the WebSocket
    // error.
    if (ec == websocket::error::upgrade_declined && response.result() == http::status::service_unavailable)
        co_return make_error_code(NetError::server_full);
    co_return ec;
}

// Reads message by message, holding each to MAX_MESSAGE bytes itself: the
// WebSocket layer's own limit would answer with a closing handshake and then
// report how that went instead of the reason.
asio::awaitable<std::string> read_messages(WebSocket& ws, Ending& ending, TaskEnds& ends,
                                           const RepaintHandle& repaint, Clock::time_point& deadline,
                                           Clock::duration receive_timeout) {
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        do {
            // Asks for at most one byte more than the bound allows, which is enough to notice a
            // message that is too long. With exactly MAX_MESSAGE bytes held the limit is still 1,
            // and one byte more ends the relay below.
            auto read = co_await ws.async_read_some(buffer, MAX_MESSAGE + 1 - buffer.size(),
                                                    asio::as_tuple(asio::use_awaitable));
            const error_code ec = std::get<0>(read);
            if (ec)
                co_return ending.end(socket_of(ws), reason_of(ec));
            deadline = Clock::now() + receive_timeout;
            if (buffer.size() > MAX_MESSAGE)
                co_return ending.end(socket_of(ws), make_error_code(irc::LineError::line_too_long).message());
        } while (!ws.is_message_done());
        // Binary messages are read to their end and dropped, though they still count as traffic
        // for the deadline.
        if (ws.got_text()) {
            NetEvent event = NetEvent::line(beast::buffers_to_string(buffer.data()));
            co_await emit_event(ends.events, repaint, std::move(event));
        }
    }
}

asio::awaitable<std::string> write_messages(WebSocket& ws, Ending& ending, TaskEnds& ends,
                                            Clock::time_point& deadline, const ConnectOptions& options) {
    for (;;) {
        auto line = co_await ends.commands.receive();
        if (!line)
            co_return ending.end(socket_of(ws), std::string(CLOSED_NORMALLY));
        // Judged before the write but acted on after it, so the quit line itself still reaches the
        // server.
        const bool quit = is_quit(*line);
        ws.text(true);
        auto sent = co_await (ws.async_write(asio::buffer(*line), asio::as_tuple(asio::use_awaitable)) ||
                              sleep_for(options.send_timeout));
        // Index 1 means the timer won and the write was cancelled. Part of the message may already
        // be out, so no further message could follow it and the connection has to end.
        if (sent.index() == 1)
            co_return ending.end(socket_of(ws), make_error_code(NetError::timed_out).message());
        const error_code ec = std::get<0>(std::get<0>(sent));
        if (ec)
            co_return ending.end(socket_of(ws), reason_of(ec));
        deadline = Clock::now() + options.receive_timeout;
        if (quit)
            co_return ending.end(socket_of(ws), std::string(CLOSED_NORMALLY));
    }
}

// Ends the relay once no frame has arrived and no command has gone out for
// the whole receive time-out.
asio::awaitable<std::string> watch_silence(WebSocket& ws, Ending& ending, const Clock::time_point& deadline) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    for (;;) {
        timer.expires_at(deadline);
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        const bool stop = co_await cancelled();
        // A cancelled wait means another branch ended the relay. This text is not recorded in
        // `ending`, so that branch's reason stands.
        if (ec || stop)
            co_return std::string(CLOSED_NORMALLY);
        // The deadline may have moved while the timer ran. With a time-out of 60 s and traffic at
        // second 50, the timer fires at 60, finds the deadline at 110 and is armed again.
        if (Clock::now() >= deadline)
            co_return ending.end(socket_of(ws), make_error_code(NetError::timed_out).message());
    }
}

}  // namespace

asio::awaitable<std::string> run_shared(const std::string& nick, TaskEnds& ends, const RepaintHandle& repaint,
                                        const ConnectOptions& options) {
    auto url = parse_wss_url(options.shared_url);
    if (!url)
        co_return make_error_code(NetError::invalid_url).message();
    asio::ssl::context context(asio::ssl::context::tls_client);
    if (auto ec = configure_tls_context(context))
        co_return reason_of(ec);
    auto ex = co_await asio::this_coro::executor;
    auto state = std::make_shared<WsState>(ex, std::move(context));
    auto open = [url = *url](std::shared_ptr<WsState> s) { return open_websocket(std::move(s), url); };
    // Closing the socket makes a pending connect or handshake fail, so the abandoned opening soon
    // returns and releases its share of the state.
    auto abandon = [](WsState& s) {
        s.resolver.cancel();
        close_socket(socket_of(s.ws));
    };
    const error_code open_ec = co_await open_within(state, open, abandon, options.connect_timeout);
    if (open_ec)
        co_return reason_of(open_ec);

    auto& ws = state->ws;
    ws.text(true);
    // Sent one after the other before the relay starts, since a WebSocket stream allows only one
    // write at a time and write_messages takes over from here. The message boundary replaces the
    // line ending.
    for (const std::string& line : {"NICK " + nick, std::string(USER_LINE)}) {
        auto [ec, n] = co_await ws.async_write(asio::buffer(line), asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec)
            co_return reason_of(ec);
    }

    auto deadline = Clock::now() + options.receive_timeout;
    // Ping frames count as traffic. The pong that the WebSocket layer queues
    // for a ping is written by the read itself, straight through TLS to the
    // socket, so nothing is left to flush.
    ws.control_callback([&deadline, timeout = options.receive_timeout](websocket::frame_type, beast::string_view) {
        deadline = Clock::now() + timeout;
    });
    Ending ending;
    // The first branch to return cancels the other two, and the operator waits until they have
    // finished, so their references to locals of this coroutine stay valid.
    auto ended = co_await (read_messages(ws, ending, ends, repaint, deadline, options.receive_timeout) ||
                           write_messages(ws, ending, ends, deadline, options) ||
                           watch_silence(ws, ending, deadline));
    // The callback refers to `deadline`, which is destroyed before the stream that holds the
    // callback.
    ws.control_callback();
    // Dropping the state drops the transport: no closing handshake.
    std::string reason = ending.reason ? *ending.reason : std::visit([](std::string& r) { return r; }, ended);
    co_return reason;
}

}  // namespace snakko::net::detail
