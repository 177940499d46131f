// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/connection.hpp"

#include "irc/line.hpp"
#include "irc/line_reader.hpp"
#include "runtime/runtime.hpp"
#include "net/task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>

#include <array>
#include <exception>
#include <random>

#ifndef SNAKKO_SHARED_SERVER_HOST
#error "SNAKKO_SHARED_SERVER_HOST must name the shared server's host"
#endif

namespace snakko::net {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

const std::string_view SHARED_SERVER_URL = "wss://" SNAKKO_SHARED_SERVER_HOST "/chat";

namespace detail {

asio::awaitable<void> emit_event(EventSender& events, const RepaintHandle& repaint, NetEvent event) {
    const bool queued = co_await events.send(std::move(event));
    if (queued)
        repaint();
}

asio::awaitable<void> sleep_for(Clock::duration duration) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

bool is_normal_end(const error_code& ec) noexcept {
    // IRC servers often close TLS without a close_notify; that is still the
    // server closing the connection.
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == boost::beast::websocket::error::closed;
}

std::string reason_of(const error_code& ec) {
    if (!ec || is_normal_end(ec))
        return std::string(CLOSED_NORMALLY);
    return reason_text(ec);
}

void close_socket(tcp::socket& socket) noexcept {
    if (!socket.is_open())
        return;
    error_code ignored;
    // Closing with unread bytes makes the kernel send a reset, and a reset
    // can destroy lines the peer has not read yet, the last QUIT among them.
    // So: end our direction cleanly, throw away what has arrived, then close.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.non_blocking(true, ignored);
    std::array<char, 4096> sink;
    for (int i = 0; i < 64; ++i) {
        error_code ec;
        const std::size_t n = socket.read_some(asio::buffer(sink), ec);
        if (ec || n == 0)
            break;
    }
    socket.close(ignored);
}

namespace {

constexpr std::size_t PONG_CAPACITY = 16;

// Reads lines until the stream ends; pings go to the writer as PONG lines so
// that only one coroutine ever writes. Closing the socket on the way out ends
// whatever the writer is doing.
template <class Stream>
asio::awaitable<std::string> read_lines(Stream& stream, tcp::socket& socket, Ending& ending,
                                        Queue<std::string>& pongs, TaskEnds& ends, const RepaintHandle& repaint) {
    // A member of an IRC network who writes Latin-1 must not disconnect
    // everybody else: such a line is read as Windows-1252.
    irc::LineReader<Stream> reader(stream, irc::NotUtf8::windows_1252);
    for (;;) {
        auto read = co_await reader.read_line();
        const error_code ec = std::get<0>(read);
        if (ec)
            co_return ending.end(socket, reason_of(ec));
        const std::string_view line = std::get<1>(read);
        auto message = irc::parse_line(line);
        if (message.command == "PING") {
            std::string pong = "PONG :" + std::string(message.last());
            const bool queued = co_await push_waiting(pongs, std::move(pong));
            if (!queued)
                co_return ending.end(socket, std::string(CLOSED_NORMALLY));
            continue;
        }
        NetEvent event = NetEvent::line(std::string(line));
        co_await emit_event(ends.events, repaint, std::move(event));
    }
}

// Writes pongs and commands as they come; when both wait, a coin decides
// which goes first so neither can starve the other.
template <class Stream>
asio::awaitable<std::string> write_lines(Stream& stream, tcp::socket& socket, Ending& ending,
                                         Queue<std::string>& pongs, TaskEnds& ends) {
    std::minstd_rand coin(std::random_device{}());
    for (;;) {
        std::optional<std::string> line;
        bool command = false;
        const bool commands_first = (coin() & 1) != 0;
        for (int i = 0; i < 2 && !line; ++i) {
            if ((i == 0) == commands_first) {
                line = ends.commands.try_receive();
                command = line.has_value();
            } else {
                line = pongs.try_pop();
            }
        }
        if (!line) {
            auto next = co_await (ends.commands.receive() || pop_waiting(pongs));
            if (next.index() == 0) {
                line = std::move(std::get<0>(next));
                if (!line)
                    co_return ending.end(socket, std::string(CLOSED_NORMALLY));
                command = true;
            } else {
                line = std::move(std::get<1>(next));
                if (!line)
                    continue;
            }
        }
        // Neither the socket nor asio's TLS stream keeps written bytes back:
        // a completed write has handed the whole line to the kernel.
        const error_code ec = co_await irc::write_line(stream, *line);
        if (ec)
            co_return ending.end(socket, reason_of(ec));
        if (command && is_quit(*line))
            co_return ending.end(socket, std::string(CLOSED_NORMALLY));
    }
}

template <class Stream>
asio::awaitable<std::string> relay_lines(Stream& stream, tcp::socket& socket, const std::string& nick,
                                         TaskEnds& ends, const RepaintHandle& repaint) {
    const std::string nick_line = "NICK " + nick;
    const error_code nick_ec = co_await irc::write_line(stream, nick_line);
    if (nick_ec)
        co_return reason_of(nick_ec);
    const error_code user_ec = co_await irc::write_line(stream, USER_LINE);
    if (user_ec)
        co_return reason_of(user_ec);
    auto pongs = std::make_shared<Queue<std::string>>(PONG_CAPACITY);
    Ending ending;
    auto ended = co_await (read_lines(stream, socket, ending, *pongs, ends, repaint) ||
                           write_lines(stream, socket, ending, *pongs, ends));
    std::string reason = ending.reason ? *ending.reason : std::visit([](std::string& r) { return r; }, ended);
    co_return reason;
}

// The context must be configured before the stream exists: each TLS session
// copies the verification settings when it is made.
struct TlsState {
    TlsState(const asio::any_io_executor& ex, asio::ssl::context configured)
        : context(std::move(configured)), stream(ex, context), resolver(ex) {}
    asio::ssl::context context;
    asio::ssl::stream<tcp::socket> stream;
    tcp::resolver resolver;
};

}  // namespace

asio::awaitable<std::string> run_local(const std::string& nick, TaskEnds& ends, const RepaintHandle& repaint,
                                       const ConnectOptions& options) {
    auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    const error_code ec = co_await connect_local(socket, options.local);
    if (ec)
        co_return reason_of(ec);
    auto reason = co_await relay_lines(socket, socket, nick, ends, repaint);
    co_return reason;
}

asio::awaitable<std::string> run_irc(const Irc& target, const std::string& nick, TaskEnds& ends,
                                     const RepaintHandle& repaint, const ConnectOptions& options) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    if (auto ec = configure_tls_context(context))
        co_return reason_of(ec);
    auto ex = co_await asio::this_coro::executor;
    auto state = std::make_shared<TlsState>(ex, std::move(context));
    auto open = [host = target.host, port = target.port](std::shared_ptr<TlsState> s) {
        return open_tls(s->stream, s->resolver, host, port);
    };
    auto abandon = [](TlsState& s) {
        s.resolver.cancel();
        close_socket(s.stream.next_layer());
    };
    const error_code ec = co_await open_within(state, open, abandon, options.connect_timeout);
    if (ec)
        co_return reason_of(ec);
    auto reason = co_await relay_lines(state->stream, state->stream.next_layer(), nick, ends, repaint);
    co_return reason;
}

}  // namespace detail

asio::awaitable<void> run_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint,
                                     TaskEnds ends, ConnectOptions options) {
    std::string reason;
    try {
        if (std::holds_alternative<Local>(target))
            reason = co_await detail::run_local(nick, ends, repaint, options);
        else if (const auto* irc = std::get_if<Irc>(&target))
            reason = co_await detail::run_irc(*irc, nick, ends, repaint, options);
        else
            reason = co_await detail::run_shared(nick, ends, repaint, options);
    } catch (const std::exception& e) {
        // Nothing the peer sends may take the task down silently.
        reason = e.what();
    }
    // Refuse further lines before Closed is seen, so that nothing offered
    // after it can look accepted.
    ends.commands = {};
    NetEvent closed = NetEvent::closed(std::move(reason));
    co_await detail::emit_event(ends.events, repaint, std::move(closed));
}

ConnectionEnds start_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint) {
    return start_connection(std::move(target), std::move(nick), std::move(repaint), ConnectOptions{});
}

ConnectionEnds start_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint,
                                ConnectOptions options) {
    auto [ends, task] = make_queues();
    asio::co_spawn(asio::make_strand(runtime::executor()),
                   run_connection(std::move(target), std::move(nick), std::move(repaint), std::move(task),
                                  std::move(options)),
                   [](std::exception_ptr) {
                       // run_connection catches what its steps throw; what is
                       // left (out of memory while queueing Closed) has nobody
                       // to tell, as the queue is gone with the task.
                   });
    return std::move(ends);
}

}  // namespace snakko::net
