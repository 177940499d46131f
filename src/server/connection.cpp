// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "server/connection.hpp"

#include "base/per_thread.hpp"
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
#include <boost/asio/deferred.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <string>

// How the two halves share a connection. The reader is the connection's task;
// the writer (writer.hpp) is a chain of completion handlers on the same strand,
// except where a delivery holds its turn and writes from another connection's
// strand (Session::write_now, whose contract is in writer.cpp).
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

// Awaited as a deferred operation, a wait lives in the awaiting frame; with
// use_awaitable asio would allocate a coroutine frame of its own for it,
// which every idle connection would hold.
constexpr auto deferred_tuple = asio::as_tuple(asio::deferred);

// Lines one task handles in a row before it lets the others on its thread run
// and releases the writer wakes it caused (see Outbox). The more lines one
// turn handles, the more every woken writer finds to send in one call; half a
// queue leaves each recipient room for what other connections send it
// meanwhile.
constexpr int YIELD_EVERY = static_cast<int>(Outbox::CAPACITY / 2);

// The Argon2 step of an account command and its end. The hash runs without
// the lock, on threads of its own. Until it is done this connection reads no
// further line, so its replies keep their order.
asio::awaitable<void> prove_and_finish(SharedState& shared, ConnectionId id, AccountAttempt attempt) {
    AccountProof proof = co_await prove_off_lock(attempt);
    const auto executor = co_await asio::this_coro::executor;
    LockedState locked(shared, executor);
    if (auto done = finish_account(shared.state, id, attempt, proof); !done)
        send_refusal(shared.state, id, done.error().text);
}

// What handling a run of lines leaves the reader to do next.
struct NextStep {
    bool stop = false;   // QUIT, or a line the framing refused: the connection ends
    bool quit = false;   // it was QUIT
    bool yield = false;  // let the others on this thread run first
    // An account command's Argon2 step, a task of its own so that what it
    // holds lives in that task's frame while it runs instead of in every
    // connection's.
    std::optional<asio::awaitable<void>> account;
};

struct ParsedLine;

// Handles `line` and the lines already buffered behind it under one taking
// of the lock: the other thread's reader waits for it at most once per run
// instead of once per line. A run ends when no whole line is buffered, at an
// account command, after YIELD_EVERY lines, or once this connection has half
// a queue of replies waiting, so a client that pipelines many requests gets
// its replies written instead of dropped.
NextStep handle_run(SharedState& shared, Session& session, ConnectionId id, irc::LineReader<tcp::socket>& reader,
                    std::string_view line) {
    // Parsed lines live only within one run, which never suspends, so one
    // message per thread serves every connection and parsing allocates
    // nothing while busy, without an idle connection holding one.
    irc::IrcMessage& message = per_thread<ParsedLine, irc::IrcMessage>();
    NextStep next;
    LockedState locked(shared, session.socket.get_executor());
    for (int handled = 1;; ++handled) {
        irc::parse_line(line, message);
        if (message.command == "QUIT") {
            next.stop = next.quit = true;
            return next;
        }
        Handled done = dispatch_line(shared.state, id, line, message);
        if (!done.done)
            send_refusal(shared.state, id, done.done.error().text);
        if (done.attempt) {
            next.account = prove_and_finish(shared, id, std::move(*done.attempt));
            return next;
        }
        if (handled == YIELD_EVERY || session.outbox->size() >= Outbox::CAPACITY / 2) {
            next.yield = true;
            return next;
        }
        auto [ec, buffered] = reader.take_buffered();
        if (ec) {
            next.stop = true;
            return next;
        }
        if (!buffered.data())
            return next;
        line = buffered;
    }
}

// True when the client ended the connection with QUIT.
asio::awaitable<bool> read_lines(Session& session, SharedState& shared, ConnectionId id) {
    irc::LineReader<tcp::socket> reader(session.socket);
    while (!session.ended) {
        if (!reader.has_buffered()) {
            // An idle connection waits here without a read buffer.
            reader.release();
            auto [ec] = co_await session.socket.async_wait(tcp::socket::wait_read, deferred_tuple);
            if (ec || session.ended)
                co_return false;
        }
        // A too-long or non-UTF-8 line, the end of input and a transport error
        // all end the connection.
        auto [ec, line] = co_await reader.read_line();
        if (ec || session.ended)
            co_return false;
        NextStep next = handle_run(shared, session, id, reader, line);
        if (next.stop)
            co_return next.quit;
        if (next.account)
            co_await std::move(*next.account);
        if (next.yield)
            co_await asio::post(session.socket.get_executor(), asio::use_awaitable);
    }
    co_return false;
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
    bool quit = false;
    try {
        start_writer(session);
        quit = co_await read_lines(*session, *shared, id);
    } catch (...) {
        // The user is removed all the same.
        report_task_failure(std::current_exception());
    }
    if (quit) {
        // The replies to what came before the QUIT go out first; the writer
        // ends the connection once they have (or its time-out does).
        session->outbox->close_after_waiting_lines();
    } else {
        session->ended = true;
        // Wakes the writer, which stops; lines still waiting are discarded,
        // also those a delivery holding the writer's turn was to write.
        session->outbox->close_discarding_waiting_lines();
    }
    // Either way the clean-up's own QUIT line to this connection is refused.
    {
        LockedState locked(*shared, session->socket.get_executor());
        disconnect(shared->state, id);
    }
    if (quit)
        co_return;
    // A delivery that holds the writer's turn may still be writing: the
    // socket is closed with the session, once that delivery has let go too.
    // The cancel ends at once a writer that is finishing a batch for a slow
    // client (its async_write under the time-out). The shutdown alone wakes
    // that write on epoll (the socket turns writable and the send fails), but
    // nothing documents it for a pending overlapped send on IOCP, where the
    // writer would hold the session until its time-out. Both may overlap a
    // delivery's write; writer.cpp states why that holds (Session::write_now).
    session->socket.cancel(ec);
    session->socket.shutdown(tcp::socket::shutdown_both, ec);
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
