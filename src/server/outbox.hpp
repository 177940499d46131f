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

    explicit Outbox(boost::asio::any_io_executor executor);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Never blocks. False (the line is dropped) when CAPACITY lines are waiting
    // or the queue is closed.
    bool offer(SharedLine line);

    // Moves every waiting line into `out` (appending), oldest first.
    void take_all(std::vector<SharedLine>& out);

    // Waits until a line is waiting or the queue is closed; false when closed
    // and empty. Only the connection's writer calls it, one wait at a time.
    boost::asio::awaitable<bool> wait();

    // No further lines are accepted; a waiting writer wakes.
    void close();

    std::size_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace snakko::server
