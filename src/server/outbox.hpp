#pragma once
// A connection's outgoing queue: handlers offer lines under the state lock and
// never wait; the connection's writer takes every waiting line at once.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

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

    // The executor is used only to find the runtime a waiting writer belongs
    // to; offer() and take_all() may be called from any thread.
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

    // Waits until a line is waiting or the queue is closed. True when lines
    // may be taken; false when the queue is closed and empty, or the wait was
    // cancelled. Only the connection's writer calls it, one wait at a time.
    // It always completes through the caller's executor, never inline, so a
    // busy writer goes back through the scheduler once per batch.
    boost::asio::awaitable<bool> wait();

    // No further lines are accepted; a waiting writer wakes.
    void close();

    std::size_t size() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace snakko::server
