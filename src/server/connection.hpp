#pragma once
// One client connection: reads lines into the dispatcher and writes the lines
// queued for its user, until either side ends it.

#include "server/outbox.hpp"
#include "server/state.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>

namespace snakko::server {

// The state every connection task and the listener share.
struct SharedState {
    explicit SharedState(ServerState s) : state(std::move(s)) {}

    std::mutex lock;  // guards all of `state`; never held across a suspension
    ServerState state;
    // Connection tasks started and not yet ended: counted when the listener
    // starts one, uncounted when it has ended. The idle exit waits for none.
    std::atomic<std::size_t> live_connections{0};
};

// The state lock, taken for handling something that may queue lines. On
// leaving, the lock is released first; then what was queued for connections
// whose writers were idle is written by one job on `executor`, the strand of
// the connection whose handling it was (Delivery), so those writers need no
// wake-up of their own.
class LockedState {
public:
    LockedState(SharedState& shared, boost::asio::any_io_executor executor)
        : delivery_(std::move(executor)), guard_(shared.lock) {}

private:
    // The order of these two is what releases the lock before any write:
    // members go in reverse, so the guard unlocks first and only then does
    // the Delivery close and leave its job.
    Delivery delivery_;
    std::lock_guard<std::mutex> guard_;
};

// Starts the task that serves one accepted connection on the socket's
// executor (its own strand). The task ends when the connection has ended and
// its user is gone.
void start_connection_task(boost::asio::ip::tcp::socket socket, std::shared_ptr<SharedState> shared, ConnectionId id,
                           std::chrono::milliseconds write_timeout);

// What a connection's task or writer could not handle (resource exhaustion):
// reported on standard error; it ends only that connection.
void report_task_failure(std::exception_ptr failure) noexcept;

}  // namespace snakko::server
