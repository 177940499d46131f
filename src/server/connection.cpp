#include "server/connection.hpp"

#include "base/report.hpp"
#include "irc/line.hpp"
#include "irc/line_reader.hpp"
#include "server/dispatch.hpp"
#include "server/hash_pool.hpp"
#include "server/outbox.hpp"
#include "server/session.hpp"
#include "server/writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <string>

// How the two halves share a connection. The reader is the connection's task;
// the writer (writer.hpp) is a chain of completion handlers on the same strand.
// Each runs whenever its own event is ready and neither waits for the other
// (a fair alternative to picking one ready side at random). The writer goes
// back through the strand's queue between batches; the reader steps back
// through it after a run of lines, or once its own connection has half a
// queue of replies waiting, so a client that pipelines many requests gets its
// replies written instead of dropped and other connections get their turn.
//
// An idle connection therefore holds the reader's suspended frame, one
// pending readiness wait without a read buffer, and one stored queue wait.

namespace snakko::server {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Lines one task handles in a row before it lets the others on its thread run
// (and releases the writer wakes it caused, see Outbox).
constexpr int YIELD_EVERY = 32;

asio::awaitable<void> read_lines(Session& session, SharedState& shared, ConnectionId id) {
    irc::LineReader<tcp::socket> reader(session.socket);
    int handled = 0;
    while (!session.ended) {
        if (!reader.has_buffered()) {
            // An idle connection waits here without a read buffer.
            reader.release();
            auto [ec] = co_await session.socket.async_wait(tcp::socket::wait_read, use_tuple);
            if (ec || session.ended)
                co_return;
        }
        // A too-long or non-UTF-8 line, the end of input and a transport error
        // all end the connection.
        auto [ec, line] = co_await reader.read_line();
        if (ec || session.ended)
            co_return;
        if (irc::parse_line(line).command == "QUIT")
            co_return;
        std::optional<AccountAttempt> attempt;
        {
            std::lock_guard guard(shared.lock);
            Handled handled = dispatch_line(shared.state, id, line);
            if (!handled.done)
                send_refusal(shared.state, id, handled.done.error().text);
            attempt = std::move(handled.attempt);
        }
        if (attempt) {
            // The hash runs without the lock, on threads of its own. Until it
            // is done this connection reads no further line, so its replies
            // keep their order.
            AccountProof proof = co_await prove_off_lock(*attempt);
            std::lock_guard guard(shared.lock);
            if (auto done = finish_account(shared.state, id, *attempt, proof); !done)
                send_refusal(shared.state, id, done.error().text);
        }
        if (++handled == YIELD_EVERY || session.outbox->size() >= Outbox::CAPACITY / 2) {
            handled = 0;
            co_await asio::post(session.socket.get_executor(), asio::use_awaitable);
        }
    }
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::shared_ptr<SharedState> shared, ConnectionId id,
                                        std::chrono::milliseconds write_timeout) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    auto session = std::make_shared<Session>(std::move(socket), write_timeout);
    {
        std::lock_guard guard(shared->lock);
        add_user(shared->state, id, session->outbox);
    }
    try {
        start_writer(session);
        co_await read_lines(*session, *shared, id);
    } catch (...) {
        // The user is removed all the same.
        report_task_failure(std::current_exception());
    }
    session->ended = true;
    {
        std::lock_guard guard(shared->lock);
        disconnect(shared->state, id);
    }
    // Wakes the writer, which stops; lines still waiting are discarded.
    session->outbox->close();
    session->socket.shutdown(tcp::socket::shutdown_both, ec);
    session->socket.close(ec);
}

}  // namespace

void start_connection_task(tcp::socket socket, std::shared_ptr<SharedState> shared, ConnectionId id,
                           std::chrono::milliseconds write_timeout) {
    ++shared->live_connections;
    auto ex = socket.get_executor();
    auto task = handle_connection(std::move(socket), shared, id, write_timeout);
    asio::co_spawn(ex, std::move(task), [shared](std::exception_ptr failure) {
        report_task_failure(failure);
        --shared->live_connections;
    });
}

void report_task_failure(std::exception_ptr failure) noexcept {
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        report_line(std::string("connection task failed: ") + e.what());
    } catch (...) {
        report_line("connection task failed");
    }
}

}  // namespace snakko::server
