#pragma once
// A connection's outgoing queue: handlers offer lines under the state lock and
// never wait; the connection's writer takes every waiting line at once.

#include "base/wait_slot.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snakko::server {

// One immutable line, shared by every recipient of a broadcast.
using SharedLine = std::shared_ptr<const std::string>;

inline SharedLine make_line(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Offers already run under the state lock, so the only contention on an
// outbox is one offering thread against the connection's own writer, for a
// few instructions each; a futex-backed mutex would cost more than it saves.
class SpinLock {
public:
    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed))
                relax();
        }
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    static void relax() noexcept;
    std::atomic<bool> locked_{false};
};

class Outbox {
public:
    static constexpr std::size_t CAPACITY = 256;

    // The executor runs a waiting writer that names none of its own and finds
    // the runtime it belongs to; offer() and take_all() may be called from any
    // thread.
    explicit Outbox(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Never blocks and takes only the short lock. False (the line is dropped)
    // when CAPACITY lines are waiting or the queue is closed.
    bool offer(SharedLine line);

    // Moves every waiting line into `out` (appending), oldest first. When
    // `out` is empty the storage is swapped, so a writer that hands back its
    // cleared vector each time allocates nothing in steady state.
    void take_all(std::vector<SharedLine>& out);

    // Completes when a line is waiting (no error), when the queue is closed
    // (asio::error::eof, even with lines left) or when the wait is cancelled
    // (operation_aborted). Only the connection's writer waits. Completion
    // goes through the writer's executor, never inline, and the wake-ups of
    // one broadcast are released together (base/wait_slot.hpp), so a busy
    // writer goes back through the scheduler once per batch.
    template <class CompletionToken>
    auto async_wait(CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [this](auto handler) {
                writer_.wait(std::move(handler), executor_, [this] { return ready(); });
            },
            token);
    }

    // No further lines are accepted; a waiting writer wakes.
    void close();

    std::size_t size() const;

private:
    // Under the lock: what a wait completes with at once, if anything.
    std::optional<boost::system::error_code> ready() const;

    boost::asio::any_io_executor executor_;
    mutable SpinLock lock_;
    std::vector<SharedLine> lines_;
    bool closed_ = false;
    WaitSlot<SpinLock> writer_{lock_};
};

}  // namespace snakko::server
