#pragma once
// A connection's outgoing queue: handlers offer lines under the state lock and
// never wait; the connection's writer takes every waiting line at once.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace snakko::server {

// One immutable line, shared by every recipient of a broadcast.
using SharedLine = std::shared_ptr<const std::string>;

inline SharedLine make_line(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

class Outbox {
public:
    static constexpr std::size_t CAPACITY = 256;

    // The executor runs a waiting writer that has none of its own and finds the
    // runtime it belongs to; offer() and take_all() may be called from any
    // thread.
    explicit Outbox(boost::asio::any_io_executor executor);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Never blocks and takes only a short internal lock. False (the line is
    // dropped) when CAPACITY lines are waiting or the queue is closed.
    bool offer(SharedLine line);

    // Moves every waiting line into `out` (appending), oldest first. When
    // `out` is empty the storage is swapped, so a writer that hands back its
    // cleared vector each time allocates nothing in steady state.
    void take_all(std::vector<SharedLine>& out);

    // Completes when a line is waiting (no error), when the queue is closed
    // (asio::error::eof, even with lines left) or when the wait is cancelled
    // (operation_aborted). Only the connection's writer waits, one wait at a
    // time. It always completes through the handler's executor, never inline,
    // so a busy writer goes back through the scheduler once per batch.
    template <class CompletionToken>
    auto async_wait(CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [this](auto handler) {
                boost::asio::any_io_executor ex = boost::asio::get_associated_executor(handler, executor());
                start_wait(Waiter(std::move(handler)), std::move(ex));
            },
            token);
    }

    // No further lines are accepted; a waiting writer wakes.
    void close();

    std::size_t size() const;

    struct Impl;

private:
    using Waiter = boost::asio::any_completion_handler<void(boost::system::error_code)>;
    const boost::asio::any_io_executor& executor() const;
    void start_wait(Waiter handler, boost::asio::any_io_executor ex);

    std::unique_ptr<Impl> impl_;
};

}  // namespace snakko::server
