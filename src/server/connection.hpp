#pragma once
// One client connection: reads lines into the dispatcher and writes the lines
// queued for its user, until either side ends it.

#include "server/state.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <mutex>

namespace snakko::server {

// The state every connection task and the listener share. The listener's
// idle check counts the references to it.
struct SharedState {
    explicit SharedState(ServerState s) : state(std::move(s)) {}

    std::mutex lock;  // guards all of `state`; never held across a suspension
    ServerState state;
};

// Serves one accepted connection on the socket's executor (its own strand)
// and returns when the connection has ended and its user is gone.
boost::asio::awaitable<void> handle_connection(boost::asio::ip::tcp::socket socket,
                                               std::shared_ptr<SharedState> shared, ConnectionId id,
                                               std::chrono::milliseconds write_timeout);

}  // namespace snakko::server
