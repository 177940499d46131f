// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "server/writer.hpp"

#include "server/connection.hpp"
#include "server/session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <exception>
#include <string>
#include <utility>

namespace snakko::server {
namespace asio = boost::asio;
using tcp_socket = asio::ip::tcp::socket;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

void write(const std::shared_ptr<Session>& session, boost::system::error_code ec);

// Waits for the next batch of queued lines.
void arm(std::shared_ptr<Session> session) {
    Outbox& outbox = *session->outbox;
    auto ex = session->socket.get_executor();
    outbox.async_wait(asio::bind_executor(
        ex, [session = std::move(session)](boost::system::error_code ec) { write(session, ec); }));
}

enum class Batch {
    done,    // all of it went out, or nothing was queued
    partly,  // the kernel took part of it; the rest is in `pending`
    failed,  // the socket failed
};

// Takes the queued lines after what is left in `pending` and hands them to
// the socket once. The socket is non-blocking: this takes what the kernel
// accepts now, which for a client that reads is everything.
Batch write_batch(Session& session) {
    std::string& pending = session.pending;
    session.outbox->take_bytes(pending);
    if (pending.empty())
        return Batch::done;
    boost::system::error_code ec;
    std::size_t written = session.socket.write_some(asio::buffer(pending), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again)
        written = 0;
    else if (ec)
        return Batch::failed;
    if (written == pending.size()) {
        Outbox::release_batch(pending);
        return Batch::done;
    }
    pending.erase(0, written);
    return Batch::partly;
}

// The rest of a batch that the kernel did not take at once.
asio::awaitable<void> finish_write(std::shared_ptr<Session> session) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(session->socket.get_executor());
    timer.expires_after(session->write_timeout);
    auto result = co_await (asio::async_write(session->socket, asio::buffer(session->pending), use_tuple) ||
                            timer.async_wait(use_tuple));
    if (result.index() == 0 && !std::get<0>(std::get<0>(result)) && !session->ended) {
        Outbox::release_batch(session->pending);
        arm(std::move(session));
        co_return;
    }
    session->end();
}

// The end of a connection whose last lines went out: our side is shut, and
// what the client still sends is read and dropped, so that the close does
// not answer unread bytes with a reset, which could take those lines with it.
void end_after_last_lines(Session& session) {
    boost::system::error_code ec;
    session.socket.shutdown(tcp_socket::shutdown_send, ec);
    std::array<char, 4096> sink;
    for (int i = 0; i < 64; ++i) {
        session.socket.read_some(asio::buffer(sink), ec);
        if (ec)
            break;
    }
    session.socket.shutdown(tcp_socket::shutdown_both, ec);
}

void write(const std::shared_ptr<Session>& session, boost::system::error_code ec) {
    // eof: the queue was closed because the connection is over. After a
    // QUIT it comes once the lines waiting before it are written.
    if (ec == asio::error::eof && !session->ended)
        end_after_last_lines(*session);
    if (ec == asio::error::eof || session->ended)
        return;
    // The outbox refused a line that would break the client's framing.
    if (ec) {
        session->end();
        return;
    }
    switch (write_batch(*session)) {
    case Batch::done:
        arm(session);
        return;
    case Batch::failed:
        session->end();
        return;
    case Batch::partly:
        break;
    }
    // A client that reads slowly.
    asio::co_spawn(session->socket.get_executor(), finish_write(session), [session](std::exception_ptr failure) {
        if (failure) {
            report_task_failure(failure);
            session->end();
        }
    });
}

}  // namespace

// The turn holds the writer's handler, and with it this session, until it is
// handed on. This runs on the strand of the connection whose line was
// delivered, so it uses the socket while this connection's own strand may use
// it too. What that rests on (Boost 1.81):
// - Documented (basic_stream_socket, "Thread Safety"): synchronous send,
//   receive, connect and shutdown on one socket are safe with respect to each
//   other. The write here and the clean-up's shutdown (connection.cpp) are
//   such a pair.
// - Relied on from the implementation, not documented: starting the reader's
//   async_wait or async_read_some on the strand, and the clean-up's cancel,
//   while this write runs. The synchronous send reads only the descriptor and
//   the socket's state flags, and no operation writes either until the socket
//   is closed: the flags change when an operation first has to make the
//   socket non-blocking, and the connection sets non_blocking(true) before
//   its writer starts. On epoll (reactive_socket_service_base) starting an
//   operation and cancelling (epoll_reactor::cancel_ops) touch only the
//   descriptor's reactor data, under that data's own mutex. On IOCP
//   (win_iocp_socket_service_base) a wait or a read is an overlapped WSARecv
//   and cancel is CancelIoEx on the handle (then the select reactor's
//   cancel_ops, under its lock); the send here is a plain non-blocking one,
//   never overlapped, so CancelIoEx has nothing of it to cancel, and Winsock
//   sends and receives on one socket from different threads at once.
// - The socket is closed only when the session goes, and the turn holds the
//   session, so a write never meets a closed or reused descriptor.
// `ended` belongs to the strand and is not looked at: a connection that is
// over has its queue closed with nothing left to take
// (Outbox::close_discarding_waiting_lines) or its socket shut down, which the
// write or the strand sees.
void Session::write_now(ParkedWait turn) noexcept {
    try {
        if (write_batch(*this) == Batch::done) {
            // Lines queued meanwhile wake the writer through its strand, so
            // under load they gather into the next batch instead of going
            // out one write each.
            outbox->wait_again(std::move(turn));
            return;
        }
        // A full socket or a failed write: the writer on the strand goes on
        // from what is left, under its time-out, or ends the connection.
    } catch (const std::exception&) {
        // The writer on the strand meets the same shortage and ends the connection.
    }
    turn.complete({});
}

void start_writer(std::shared_ptr<Session> session) {
    session->outbox->write_directly(*session);
    arm(std::move(session));
}

}  // namespace snakko::server
