#pragma once
// The bounded queue behind the four queue ends. A small own queue rather than
// asio's concurrent_channel because closing a channel throws away what is
// still buffered, and the receiving side must be able to drain the lines that
// were sent before the other side went away.
//
// Both sides may sit on different threads. Non-waiting calls take a lock; the
// waiting calls only wait for "something changed" and then retry the
// non-waiting call, so an item is never handed to a waiter that was cancelled
// in the meantime.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace snakko::net::detail {

// A wait parked in a queue is invisible to the io_context, and the waiting
// task's frame owns the queue that holds the wait: when the runtime goes, the
// pair would keep each other alive. The runtime's context tells this service
// to destroy the parked waits as it shuts down, which destroys the frames.
class ParkedWaits {
public:
    virtual void drop_waiters() noexcept = 0;

protected:
    ~ParkedWaits() = default;
};

class ParkedWaitService final : public boost::asio::execution_context::service {
public:
    using key_type = ParkedWaitService;
    inline static boost::asio::execution_context::id id;

    explicit ParkedWaitService(boost::asio::execution_context& context) : service(context) {}

    void add(std::weak_ptr<ParkedWaits> queue) {
        std::lock_guard lock(mutex_);
        std::erase_if(queues_, [](const auto& q) { return q.expired(); });
        queues_.insert(std::move(queue));
    }

private:
    // Runs once the workers have stopped. Each queue is held while its waits
    // are destroyed, since destroying a frame may release other queues.
    void shutdown() override {
        Queues queues;
        {
            std::lock_guard lock(mutex_);
            queues.swap(queues_);
        }
        for (const auto& weak : queues)
            if (auto queue = weak.lock())
                queue->drop_waiters();
    }

    using Queues = std::set<std::weak_ptr<ParkedWaits>, std::owner_less<>>;
    std::mutex mutex_;
    Queues queues_;
};

template <class T>
struct Queue final : std::enable_shared_from_this<Queue<T>>, ParkedWaits {
    enum class Push { ok, full, closed };

    explicit Queue(std::size_t capacity) : capacity_(capacity) {}

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Moves from `item` only on Push::ok.
    Push try_push(T& item) {
        std::vector<Waiter> woken;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_open_ || !sender_open_)
                return Push::closed;
            if (items_.size() >= capacity_)
                return Push::full;
            items_.push_back(std::move(item));
            woken = std::exchange(readers_, {});
        }
        wake(std::move(woken), {});
        return Push::ok;
    }

    std::optional<T> try_pop() {
        std::vector<Waiter> woken;
        std::optional<T> item;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty())
                return std::nullopt;
            item.emplace(std::move(items_.front()));
            items_.pop_front();
            woken = std::exchange(writers_, {});
        }
        wake(std::move(woken), {});
        return item;
    }

    // The sender is gone and every item has been taken.
    bool drained() const {
        std::lock_guard lock(mutex_);
        return !sender_open_ && items_.empty();
    }

    bool receiver_gone() const {
        std::lock_guard lock(mutex_);
        return !receiver_open_;
    }

    void close_sender() {
        std::vector<Waiter> woken;
        {
            std::lock_guard lock(mutex_);
            sender_open_ = false;
            woken = std::exchange(readers_, {});
        }
        wake(std::move(woken), {});
    }

    // Drops what is buffered: nobody will take it any more.
    void close_receiver() {
        std::vector<Waiter> woken;
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            receiver_open_ = false;
            dropped.swap(items_);
            woken = std::exchange(writers_, {});
        }
        wake(std::move(woken), {});
    }

    // Completes once an item is buffered or the sender is gone (at once when
    // that is already so). Completes with operation_aborted when cancelled.
    template <class Token>
    auto async_wait_readable(boost::asio::any_io_executor ex, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this(), ex](auto handler) {
                self->start_wait(std::move(handler), ex, /*reader=*/true);
            },
            token);
    }

    // Completes once there is room or the receiver is gone.
    template <class Token>
    auto async_wait_writable(boost::asio::any_io_executor ex, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this(), ex](auto handler) {
                self->start_wait(std::move(handler), ex, /*reader=*/false);
            },
            token);
    }

private:
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

    // In this Boost any_completion_handler's move assignment and its
    // converting constructor take an lvalue of itself and wrap it in itself
    // without end. The box moves only by construction and swap and keeps
    // every holder move-only.
    struct HandlerBox {
        Handler h;
        HandlerBox() = default;
        explicit HandlerBox(Handler handler) noexcept : h(std::move(handler)) {}
        HandlerBox(HandlerBox&& other) noexcept : h(std::move(other.h)) {}
        HandlerBox& operator=(HandlerBox&& other) noexcept {
            Handler taken(std::move(other.h));
            h.swap(taken);
            return *this;
        }
        HandlerBox(const HandlerBox&) = delete;
        HandlerBox& operator=(const HandlerBox&) = delete;
    };

    struct Waiter {
        std::uint64_t id = 0;
        HandlerBox handler;
        // Keeps the runtime from running out of work while the handler waits.
        boost::asio::any_io_executor work;
        boost::asio::cancellation_slot slot;
    };

    template <class H>
    void start_wait(H&& h, const boost::asio::any_io_executor& ex, bool reader) {
        Waiter w;
        w.slot = boost::asio::get_associated_cancellation_slot(h);
        w.handler = HandlerBox(Handler(std::forward<H>(h)));
        w.work = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
        std::unique_lock lock(mutex_);
        const bool ready = reader ? (!items_.empty() || !sender_open_)
                                  : (items_.size() < capacity_ || !receiver_open_);
        if (ready) {
            lock.unlock();
            complete(std::move(w), {});
            return;
        }
        w.id = ++next_id_;
        if (w.slot.is_connected()) {
            // The slot handler runs on the waiter's own executor; it only
            // looks the waiter up, so a wake that won the race is harmless.
            w.slot.assign([weak = this->weak_from_this(), id = w.id, reader](boost::asio::cancellation_type) {
                if (auto self = weak.lock())
                    self->cancel(id, reader);
            });
        }
        (reader ? readers_ : writers_).push_back(std::move(w));
        lock.unlock();
        boost::asio::use_service<ParkedWaitService>(boost::asio::query(ex, boost::asio::execution::context))
            .add(this->weak_from_this());
    }

    void drop_waiters() noexcept override {
        std::vector<Waiter> readers, writers;
        {
            std::lock_guard lock(mutex_);
            readers.swap(readers_);
            writers.swap(writers_);
        }
        // Destroyed here, outside the lock: they own the frames that wait.
    }

    void cancel(std::uint64_t id, bool reader) {
        std::optional<Waiter> found;
        {
            std::lock_guard lock(mutex_);
            auto& list = reader ? readers_ : writers_;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->id == id) {
                    found.emplace(std::move(*it));
                    list.erase(it);
                    break;
                }
            }
        }
        if (found)
            complete(std::move(*found), boost::asio::error::operation_aborted);
    }

    static void wake(std::vector<Waiter> waiters, boost::system::error_code ec) {
        for (auto& w : waiters)
            complete(std::move(w), ec);
    }

    // Always posted, never run inline: the caller may hold locks of its own
    // or be the slot handler that clearing the slot would destroy.
    static void complete(Waiter w, boost::system::error_code ec) {
        auto target = boost::asio::get_associated_executor(w.handler.h, w.work);
        auto work = w.work;
        boost::asio::post(work, boost::asio::bind_executor(
                                    target, [h = std::move(w.handler), slot = w.slot, ec]() mutable {
                                        if (slot.is_connected())
                                            slot.clear();
                                        std::move(h.h)(ec);
                                    }));
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;
    const std::size_t capacity_;
    bool sender_open_ = true;
    bool receiver_open_ = true;
    std::uint64_t next_id_ = 0;
    std::vector<Waiter> readers_;
    std::vector<Waiter> writers_;
};

// (GCC 12 miscompiles a co_await inside a condition or call arguments, so each
// co_await here is a statement of its own.)
//
// A waiting call that was cancelled must not take or put an item afterwards:
// in a `||` the losing branch's result is thrown away, and the item with it.
inline boost::asio::awaitable<bool> cancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// The next item; nothing once the sender is gone and all is taken, or when
// cancelled. The queue must be owned by a shared_ptr.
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
