#include "server/connection.hpp"

#include "irc/line.hpp"
#include "irc/line_reader.hpp"
#include "server/dispatch.hpp"
#include "server/outbox.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <vector>

// How the two directions share a connection: the reader and the writer are
// two branches of one `||` on the connection's strand, so each runs whenever
// its own event is ready and neither ever waits for the other (a fair
// alternative to picking one ready side at random). Two rules keep either
// side from monopolising the strand: the writer's wait always completes
// through the strand's queue, so between two batches everything else queued
// there runs; and the reader steps back through the queue once its own
// connection has half a queue of replies waiting, so a client that pipelines
// many requests gets its replies written instead of dropped.

namespace snakko::server {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Every line a writer sends, with its CR LF, is copied here and written in a
// single call. The copy lives only during that call, which never suspends, so
// one buffer per worker thread serves all connections.
std::string& flat_buffer() {
    thread_local std::string buffer;
    return buffer;
}

asio::awaitable<void> read_lines(tcp::socket& socket, SharedState& shared, Outbox& outbox, ConnectionId id) {
    try {
        irc::LineReader<tcp::socket> reader(socket);
        for (;;) {
            if (!reader.has_buffered()) {
                // An idle connection waits here without a read buffer.
                reader.release();
                auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, use_tuple);
                if (ec)
                    co_return;
            }
            // A too-long or non-UTF-8 line, the end of input and a transport
            // error all end the connection.
            auto [ec, line] = co_await reader.read_line();
            if (ec)
                co_return;
            if (irc::parse_line(line).command == "QUIT")
                co_return;
            {
                std::lock_guard guard(shared.lock);
                if (auto refusal = handle_line(shared.state, id, line))
                    send_numeric(shared.state, id, "400", ":" + *refusal);
            }
            if (outbox.size() >= Outbox::CAPACITY / 2)
                co_await asio::post(socket.get_executor(), asio::use_awaitable);
        }
    } catch (...) {
        // A branch must end by returning, or its partner is never cancelled.
    }
}

// Writes `data`, allowing `timeout` for all of it. False on error or time-out.
asio::awaitable<bool> write_all(tcp::socket& socket, asio::const_buffer data, std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(socket.get_executor());
    timer.expires_after(timeout);
    auto result = co_await (asio::async_write(socket, data, use_tuple) || timer.async_wait(use_tuple));
    if (result.index() != 0)
        co_return false;
    co_return !std::get<0>(std::get<0>(result));
}

asio::awaitable<void> write_lines(tcp::socket& socket, Outbox& outbox, std::chrono::milliseconds timeout) {
    try {
        std::vector<SharedLine> batch;
        for (;;) {
            if (!co_await outbox.wait())
                co_return;
            outbox.take_all(batch);
            if (batch.empty())
                continue;

            std::string& flat = flat_buffer();
            flat.clear();
            bool writable = true;
            for (const SharedLine& line : batch) {
                // Handlers never queue such a line; writing it would break the
                // framing for the client, so the connection ends instead.
                writable = writable && irc::is_writable_line(*line);
                flat.append(*line);
                flat.append("\r\n", 2);
            }
            batch.clear();
            if (batch.capacity() > 64)
                std::vector<SharedLine>().swap(batch);
            if (!writable)
                co_return;

            // The socket is non-blocking: this takes what the kernel accepts
            // now, which on a reading client is everything.
            boost::system::error_code ec;
            std::size_t written = socket.write_some(asio::buffer(flat), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                ec = {};
                written = 0;
            }
            if (ec)
                co_return;
            if (written < flat.size()) {
                // A client that reads slowly: keep the rest and wait for it
                // under the write time-out.
                std::string rest(flat, written);
                if (!co_await write_all(socket, asio::buffer(rest), timeout))
                    co_return;
            }
        }
    } catch (...) {
    }
}

}  // namespace

asio::awaitable<void> handle_connection(tcp::socket socket, std::shared_ptr<SharedState> shared, ConnectionId id,
                                        std::chrono::milliseconds write_timeout) {
    using namespace asio::experimental::awaitable_operators;
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);

    auto outbox = std::make_shared<Outbox>(socket.get_executor());
    {
        std::lock_guard guard(shared->lock);
        add_user(shared->state, id, outbox);
    }
    try {
        co_await (read_lines(socket, *shared, *outbox, id) || write_lines(socket, *outbox, write_timeout));
    } catch (...) {
        // Only resource exhaustion gets here; the user is removed all the same.
    }
    {
        std::lock_guard guard(shared->lock);
        disconnect(shared->state, id);
    }
    // Lines still waiting are discarded with the queue.
    outbox->close();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

}  // namespace snakko::server
