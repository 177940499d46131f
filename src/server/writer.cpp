#include "server/writer.hpp"

#include "irc/line.hpp"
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

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A writer keeps up to this many line slots between batches.
constexpr std::size_t KEPT_BATCH = 64;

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

void write(const std::shared_ptr<Session>& session, boost::system::error_code ec);

// Waits for the next batch of queued lines.
void arm(std::shared_ptr<Session> session) {
    Outbox& outbox = *session->outbox;
    auto ex = session->socket.get_executor();
    outbox.async_wait(asio::bind_executor(
        ex, [session = std::move(session)](boost::system::error_code ec) { write(session, ec); }));
}

// The rest of a batch that the kernel did not take at once.
asio::awaitable<void> finish_write(std::shared_ptr<Session> session, std::string rest) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(session->socket.get_executor());
    timer.expires_after(session->write_timeout);
    auto result = co_await (asio::async_write(session->socket, asio::buffer(rest), use_tuple) ||
                            timer.async_wait(use_tuple));
    if (result.index() == 0 && !std::get<0>(std::get<0>(result)) && !session->ended) {
        arm(std::move(session));
        co_return;
    }
    session->end();
}

void write(const std::shared_ptr<Session>& session, boost::system::error_code ec) {
    // eof: the queue was closed because the connection is over.
    if (ec || session->ended)
        return;
    std::vector<SharedLine>& batch = session->batch;
    session->outbox->take_all(batch);
    if (batch.empty()) {
        arm(session);
        return;
    }
    std::string& flat = flat_buffer();
    flat.clear();
    bool writable = true;
    for (const SharedLine& line : batch) {
        writable = writable && irc::is_writable_line(*line);
        flat.append(*line);
        flat.append("\r\n", 2);
    }
    batch.clear();
    if (batch.capacity() > KEPT_BATCH)
        std::vector<SharedLine>().swap(batch);
    if (!writable) {
        session->end();
        return;
    }

    // The socket is non-blocking: this takes what the kernel accepts now,
    // which for a client that reads is everything.
    std::size_t written = session->socket.write_some(asio::buffer(flat), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        ec = {};
        written = 0;
    }
    if (ec) {
        session->end();
        return;
    }
    if (written == flat.size()) {
        arm(session);
        return;
    }
    // A client that reads slowly.
    asio::co_spawn(session->socket.get_executor(), finish_write(session, std::string(flat, written)),
                   [session](std::exception_ptr failure) {
                       if (failure) {
                           report_task_failure(failure);
                           session->end();
                       }
                   });
}

}  // namespace

void start_writer(std::shared_ptr<Session> session) { arm(std::move(session)); }

}  // namespace snakko::server
