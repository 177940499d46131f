#pragma once
// The bounded queue behind the queue ends. A small own queue rather than
// asio's concurrent_channel because closing a channel throws away what is
// still buffered, and the receiving side must be able to drain the lines that
// were sent before the other side went away.
//
// Both sides may sit on different threads; every call takes the queue's lock
// for a few instructions. Only the network task's side waits, one wait per
// direction at a time (see base/wait_slot.hpp). A wait only says "something
// changed": the waiting calls then retry the non-waiting one, so an item is
// never handed to a waiter that was cancelled in the meantime.
//
// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "base/wait_slot.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace snakko::net::detail {

template <class T>
class Queue {
public:
    enum class Push { ok, full, closed };

    explicit Queue(std::size_t capacity) : capacity_(capacity) {}

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Moves from `item` only on Push::ok.
    Push try_push(T& item) {
        ParkedWait reader;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_open_ || !sender_open_)
                return Push::closed;
            if (items_.size() >= capacity_)
                return Push::full;
            items_.push_back(std::move(item));
            reader = readable_.take();
        }
        reader.complete({});
        return Push::ok;
    }

    std::optional<T> try_pop() {
        ParkedWait writer;
        std::optional<T> item;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty())
                return std::nullopt;
            item.emplace(std::move(items_.front()));
            items_.pop_front();
            writer = writable_.take();
        }
        writer.complete({});
        return item;
    }

    // The sender is gone and every item has been taken.
    bool drained() const {
        std::lock_guard lock(mutex_);
        return !sender_open_ && items_.empty();
    }

    void close_sender() {
        ParkedWait reader;
        {
            std::lock_guard lock(mutex_);
            sender_open_ = false;
            reader = readable_.take();
        }
        reader.complete({});
    }

    // Drops what is buffered: nobody will take it any more.
    void close_receiver() {
        ParkedWait writer;
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            receiver_open_ = false;
            dropped.swap(items_);
            writer = writable_.take();
        }
        writer.complete({});
    }

    // Completes once an item is buffered or the sender is gone (at once when
    // that is already so), or with operation_aborted when cancelled.
    template <class Token>
    auto async_wait_readable(const boost::asio::any_io_executor& ex, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this, ex](auto handler) {
                readable_.wait(std::move(handler), ex, [this]() -> std::optional<boost::system::error_code> {
                    if (!items_.empty() || !sender_open_)
                        return boost::system::error_code{};
                    return std::nullopt;
                });
            },
            token);
    }

    // Completes once there is room or the receiver is gone.
    template <class Token>
    auto async_wait_writable(const boost::asio::any_io_executor& ex, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this, ex](auto handler) {
                writable_.wait(std::move(handler), ex, [this]() -> std::optional<boost::system::error_code> {
                    if (items_.size() < capacity_ || !receiver_open_)
                        return boost::system::error_code{};
                    return std::nullopt;
                });
            },
            token);
    }

private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
    const std::size_t capacity_;
    bool sender_open_ = true;
    bool receiver_open_ = true;
    WaitSlot<std::mutex> readable_{mutex_};
    WaitSlot<std::mutex> writable_{mutex_};
};

// A waiting call that was cancelled must not take or put an item afterwards:
// in a `||` the losing branch's result is thrown away, and the item with it.
inline boost::asio::awaitable<bool> cancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// The next item; nothing once the sender is gone and all is taken, or when
// cancelled.
template <class T>
boost::asio::awaitable<std::optional<T>> pop_waiting(Queue<T>& queue) {
    auto ex = co_await boost::asio::this_coro::executor;
    for (;;) {
        const bool stop = co_await cancelled();
        if (stop)
            co_return std::nullopt;
        if (auto item = queue.try_pop())
            co_return item;
        if (queue.drained())
            co_return std::nullopt;
        auto [ec] = co_await queue.async_wait_readable(ex, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec)
            co_return std::nullopt;
    }
}

// Waits for room; false (item dropped) when the receiver is gone or when cancelled.
template <class T>
boost::asio::awaitable<bool> push_waiting(Queue<T>& queue, T item) {
    auto ex = co_await boost::asio::this_coro::executor;
    for (;;) {
        const bool stop = co_await cancelled();
        if (stop)
            co_return false;
        switch (queue.try_push(item)) {
        case Queue<T>::Push::ok:
            co_return true;
        case Queue<T>::Push::closed:
            co_return false;
        case Queue<T>::Push::full:
            break;
        }
        auto [ec] = co_await queue.async_wait_writable(ex, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec)
            co_return false;
    }
}

}  // namespace snakko::net::detail
