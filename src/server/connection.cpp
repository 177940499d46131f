#include "server/connection.hpp"

#include "irc/line.hpp"
#include "irc/line_reader.hpp"
#include "server/dispatch.hpp"
#include "server/outbox.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <string>
#include <vector>

// How the two directions share a connection. The reader is the connection's
// task; the writer is a chain of completion handlers on the same strand that
// exists only while the outgoing queue is waited for or written. Each runs
// whenever its own event is ready and neither waits for the other (a fair
// alternative to picking one ready side at random). Two rules keep either
// side from monopolising the strand: the writer's wait always completes
// through the strand's queue, so between two batches everything else queued
// there runs; and the reader steps back through the queue after a run of
// lines, or once its own connection has half a queue of replies waiting, so
// a client that pipelines many requests gets its replies written instead of
// dropped and other connections get their turn.
//
// An idle connection therefore holds the reader's suspended frame, one
// pending readiness wait without a read buffer, and one stored queue wait.

namespace snakko::server {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Every line a writer sends, with its CR LF, is copied here and written in a
// single call. The copy lives only during that call, which never suspends, so
// one buffer per worker thread serves all connections.
std::string& flat_buffer() {
#if defined(_WIN32)
    // mingw-w64's emulated thread storage is freed before the destructors of
    // thread_local objects run, so a thread_local string would free memory
    // that is already free when its thread ends. A string that lives as long
    // as the process has nothing to destroy; the runtime's threads do too.
    thread_local std::string* buffer = new std::string;
    return *buffer;
#else
    thread_local std::string buffer;
    return buffer;
#endif
}

// Lines one task handles in a row before it lets the others on its thread run
// (and releases the writer wakes it caused, see Outbox).
constexpr int YIELD_EVERY = 32;

// The line writer's rule (no NUL, CR or LF), checked for every copy of every
// line: strcspn stops at the terminating NUL, so an embedded NUL shows as a
// short result, and it scans much faster than a loop over the characters.
bool is_writable(const std::string& line) noexcept { return std::strcspn(line.c_str(), "\r\n") == line.size(); }

// A writer keeps up to this many line slots between batches.
constexpr std::size_t KEPT_BATCH = 64;

// Everything both directions use. Only touched on the connection's strand,
// except the outbox, which handlers fill from anywhere.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket s, std::chrono::milliseconds timeout)
        : socket(std::move(s)), outbox(std::make_shared<Outbox>(socket.get_executor())), write_timeout(timeout) {}

    // Waits for the next batch of queued lines.
    void arm_writer() {
        outbox->async_wait(asio::bind_executor(
            socket.get_executor(), [self = shared_from_this()](boost::system::error_code ec) { self->write(ec); }));
    }

    // Either side that fails ends both: the reader notices `ended` or the
    // cancelled wait and runs the clean-up.
    void end() {
        if (ended)
            return;
        ended = true;
        boost::system::error_code ec;
        socket.cancel(ec);
    }

    tcp::socket socket;
    std::shared_ptr<Outbox> outbox;
    std::chrono::milliseconds write_timeout;
    bool ended = false;

private:
    void write(boost::system::error_code ec) {
        // eof: the queue was closed because the connection is over.
        if (ec || ended)
            return;
        outbox->take_all(batch_);
        if (batch_.empty()) {
            arm_writer();
            return;
        }
        std::string& flat = flat_buffer();
        flat.clear();
        bool writable = true;
        for (const SharedLine& line : batch_) {
            // Handlers never queue such a line; writing it would break the
            // framing for the client, so the connection ends instead.
            writable = writable && is_writable(*line);
            flat.append(*line);
            flat.append("\r\n", 2);
        }
        batch_.clear();
        if (batch_.capacity() > KEPT_BATCH)
            std::vector<SharedLine>().swap(batch_);
        if (!writable) {
            end();
            return;
        }

        // The socket is non-blocking: this takes what the kernel accepts now,
        // which for a client that reads is everything.
        std::size_t written = socket.write_some(asio::buffer(flat), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec = {};
            written = 0;
        }
        if (ec) {
            end();
            return;
        }
        if (written == flat.size()) {
            arm_writer();
            return;
        }
        // A client that reads slowly: keep the rest and finish it under the
        // write time-out before taking more.
        asio::co_spawn(socket.get_executor(), finish_write(shared_from_this(), std::string(flat, written)),
                       asio::detached);
    }

    static asio::awaitable<void> finish_write(std::shared_ptr<Connection> self, std::string rest) {
        using namespace asio::experimental::awaitable_operators;
        try {
            asio::steady_timer timer(self->socket.get_executor());
            timer.expires_after(self->write_timeout);
            auto result = co_await (asio::async_write(self->socket, asio::buffer(rest), use_tuple) ||
                                    timer.async_wait(use_tuple));
            if (result.index() == 0 && !std::get<0>(std::get<0>(result)) && !self->ended) {
                self->arm_writer();
                co_return;
            }
        } catch (...) {
        }
        self->end();
    }

    std::vector<SharedLine> batch_;
};

asio::awaitable<void> read_lines(Connection& conn, SharedState& shared, ConnectionId id) {
    irc::LineReader<tcp::socket> reader(conn.socket);
    int handled = 0;
    while (!conn.ended) {
        if (!reader.has_buffered()) {
            // An idle connection waits here without a read buffer.
            reader.release();
            auto [ec] = co_await conn.socket.async_wait(tcp::socket::wait_read, use_tuple);
            if (ec || conn.ended)
                co_return;
        }
        // A too-long or non-UTF-8 line, the end of input and a transport error
        // all end the connection.
        auto [ec, line] = co_await reader.read_line();
        if (ec || conn.ended)
            co_return;
        if (irc::parse_line(line).command == "QUIT")
            co_return;
        {
            std::lock_guard guard(shared.lock);
            if (auto refusal = handle_line(shared.state, id, line))
                send_numeric(shared.state, id, "400", ":" + *refusal);
        }
        if (++handled == YIELD_EVERY || conn.outbox->size() >= Outbox::CAPACITY / 2) {
            handled = 0;
            co_await asio::post(conn.socket.get_executor(), asio::use_awaitable);
        }
    }
}

}  // namespace

asio::awaitable<void> handle_connection(tcp::socket socket, std::shared_ptr<SharedState> shared, ConnectionId id,
                                        std::chrono::milliseconds write_timeout) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    auto conn = std::make_shared<Connection>(std::move(socket), write_timeout);
    {
        std::lock_guard guard(shared->lock);
        add_user(shared->state, id, conn->outbox);
    }
    try {
        conn->arm_writer();
        co_await read_lines(*conn, *shared, id);
    } catch (...) {
        // Only resource exhaustion gets here; the user is removed all the same.
    }
    conn->ended = true;
    {
        std::lock_guard guard(shared->lock);
        disconnect(shared->state, id);
    }
    // Wakes the writer, which stops; lines still waiting are discarded.
    conn->outbox->close();
    conn->socket.shutdown(tcp::socket::shutdown_both, ec);
    conn->socket.close(ec);
}

}  // namespace snakko::server
