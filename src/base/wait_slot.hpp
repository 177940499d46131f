#pragma once
// Where a task waits for a queue that other threads fill or drain: the one
// asynchronous core under the network task's queues and the server's outgoing
// queues. A queue keeps its items, its lock and its policy (how big, what to
// do when full); a WaitSlot holds the one task that waits on it until the
// queue changes.
//
// The contract, which every queue built on it relies on:
// - The queue's own lock guards the slot. `wait` takes that lock itself to
//   look at the queue and park; `take` is called with it held; a taken wait is
//   completed with ParkedWait::complete once the lock is released.
// - One wait at a time per slot. A wait that finds another one parked
//   completes at once without an error, like any wake-up that finds nothing
//   new: whoever waits looks at the queue again afterwards.
// - A wait never completes inline. It completes on the waiter's own executor,
//   deferred: on a runtime thread, every wake-up that one handler causes is
//   released together when that handler returns (a line offered to a thousand
//   queues wakes each writer once, and each finds the whole burst); from any
//   other thread it is a plain post.
// - A wait whose cancellation slot fires completes with operation_aborted,
//   unless it was woken first; then it completes as woken.
// - A parked wait is no work of its context (it keeps no io_context running).
//   When the context shuts down it destroys every wait still parked, and with
//   it the task that waits: a task whose frame owns the queue that holds its
//   wait would otherwise keep itself alive for ever.
// - The slot outlives the wait parked in it: the waiting side holds the queue.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/system/error_code.hpp>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace snakko {

// One waiting task's completion handler and the executor it resumes on.
class ParkedWait {
public:
    ParkedWait() = default;

    // `fallback` is used when the handler names no executor of its own.
    template <class Handler>
    ParkedWait(Handler&& handler, const boost::asio::any_io_executor& fallback)
        : executor_(boost::asio::get_associated_executor(handler, fallback)),
          handler_(std::forward<Handler>(handler)) {}

    // In Boost 1.81 any_completion_handler's move assignment wraps the handler
    // in itself without end, so the handler moves only by construction and swap.
    ParkedWait(ParkedWait&& other) noexcept
        : executor_(std::move(other.executor_)), handler_(std::move(other.handler_)) {}
    ParkedWait& operator=(ParkedWait&& other) noexcept {
        ParkedWait taken(std::move(other));
        handler_.swap(taken.handler_);
        std::swap(executor_, taken.executor_);
        return *this;  // the wait held before goes with `taken`
    }
    ParkedWait(const ParkedWait&) = delete;
    ParkedWait& operator=(const ParkedWait&) = delete;

    explicit operator bool() const noexcept { return static_cast<bool>(handler_); }

    const boost::asio::any_io_executor& executor() const noexcept { return executor_; }

    boost::asio::cancellation_slot cancellation_slot() const noexcept {
        return handler_ ? handler_.get_cancellation_slot() : boost::asio::cancellation_slot();
    }

    // Resumes the waiter with `ec` on its executor (see the contract above);
    // nothing when empty. Never call it with a queue's lock held.
    void complete(boost::system::error_code ec) {
        if (!handler_)
            return;
        boost::asio::defer(executor_, [h = std::move(handler_), ec]() mutable {
            // The cancellation slot belongs to the waiter; it is cleared on the
            // waiter's executor, where it is also emitted, before it resumes.
            if (auto slot = h.get_cancellation_slot(); slot.is_connected())
                slot.clear();
            std::move(h)(ec);
        });
    }

private:
    boost::asio::any_io_executor executor_;
    boost::asio::any_completion_handler<void(boost::system::error_code)> handler_;
};

namespace detail {

class SlotRegistry;

// A slot as its context's registry sees it.
class RegisteredSlot {
public:
    RegisteredSlot() = default;
    RegisteredSlot(const RegisteredSlot&) = delete;
    RegisteredSlot& operator=(const RegisteredSlot&) = delete;

protected:
    ~RegisteredSlot() = default;

    // Registers with the context of `executor` on the first wait.
    void attach(const boost::asio::any_io_executor& executor);
    void detach() noexcept;

private:
    friend class SlotRegistry;
    // Takes the parked wait under the queue's lock.
    virtual ParkedWait drop() noexcept = 0;

    SlotRegistry* registry_ = nullptr;
    RegisteredSlot* prev_ = nullptr;
    RegisteredSlot* next_ = nullptr;
};

// Every slot that has waited on this context, so that shutting the context
// down destroys what is still parked. Its lock comes before any queue's lock.
class SlotRegistry final : public boost::asio::execution_context::service {
public:
    using key_type = SlotRegistry;
    inline static boost::asio::execution_context::id id;

    explicit SlotRegistry(boost::asio::execution_context& context) : service(context) {}

    void add(RegisteredSlot& slot) {
        std::lock_guard guard(mutex_);
        slot.registry_ = this;
        slot.prev_ = nullptr;
        slot.next_ = first_;
        if (first_)
            first_->prev_ = &slot;
        first_ = &slot;
    }

    void remove(RegisteredSlot& slot) noexcept {
        std::lock_guard guard(mutex_);
        if (slot.prev_)
            slot.prev_->next_ = slot.next_;
        else if (first_ == &slot)
            first_ = slot.next_;
        if (slot.next_)
            slot.next_->prev_ = slot.prev_;
        slot.registry_ = nullptr;
        slot.prev_ = slot.next_ = nullptr;
    }

private:
    // Runs once, after the context's threads have stopped. Every slot is
    // detached before any wait is destroyed: destroying one destroys frames,
    // and with them queues and their slots.
    void shutdown() override {
        std::vector<ParkedWait> parked;
        {
            std::lock_guard guard(mutex_);
            for (RegisteredSlot* slot = first_; slot;) {
                RegisteredSlot* next = slot->next_;
                if (ParkedWait wait = slot->drop())
                    parked.push_back(std::move(wait));
                slot->registry_ = nullptr;
                slot->prev_ = slot->next_ = nullptr;
                slot = next;
            }
            first_ = nullptr;
        }
        // `parked` goes here, outside the lock.
    }

    std::mutex mutex_;
    RegisteredSlot* first_ = nullptr;
};

inline void RegisteredSlot::attach(const boost::asio::any_io_executor& executor) {
    if (!registry_)
        boost::asio::use_service<SlotRegistry>(boost::asio::query(executor, boost::asio::execution::context))
            .add(*this);
}

inline void RegisteredSlot::detach() noexcept {
    if (registry_)
        registry_->remove(*this);
}

}  // namespace detail

// The place of one waiting task in a queue guarded by a `Lock` (any
// BasicLockable: std::mutex, a spin lock).
template <class Lock>
class WaitSlot final : detail::RegisteredSlot {
public:
    explicit WaitSlot(Lock& lock) noexcept : lock_(lock) {}
    ~WaitSlot() { detach(); }

    // Completes `handler` at once with the code `ready()` gives, or parks it
    // when `ready()` gives nothing. `ready` runs under the lock and only looks.
    template <class Handler, class Ready>
    void wait(Handler&& handler, const boost::asio::any_io_executor& fallback, Ready&& ready) {
        ParkedWait wait(std::forward<Handler>(handler), fallback);
        attach(wait.executor());
        park_or_complete(std::move(wait), ready);
    }

    // Parks again a wait that was taken from this slot, or completes it at
    // once with the code `ready()` gives, as `wait` would: for a waiter whose
    // wake-up was handled in its place (Outbox's writers) and that waits on.
    // The wait is registered already; a cancellation slot it has is armed
    // again.
    template <class Ready>
    void wait_again(ParkedWait wait, Ready&& ready) {
        park_or_complete(std::move(wait), ready);
    }

    // With the lock held.
    bool parked() const noexcept { return static_cast<bool>(parked_); }
    // With the lock held: the parked wait (empty when none), to be completed
    // after the lock is released.
    ParkedWait take() noexcept { return std::move(parked_); }

private:
    // Parks `wait` when `ready()` gives nothing, or completes it with the
    // code it gives. A slot holds one wait: a second completes at once.
    template <class Ready>
    void park_or_complete(ParkedWait wait, Ready& ready) {
        std::optional<boost::system::error_code> now;
        {
            std::lock_guard guard(lock_);
            now = ready();
            if (!now && !parked_) {
                parked_ = std::move(wait);
                arm_cancellation();
                return;
            }
        }
        wait.complete(now.value_or(boost::system::error_code{}));
    }

    void arm_cancellation() {
        if (auto slot = parked_.cancellation_slot(); slot.is_connected()) {
            slot.assign([this](boost::asio::cancellation_type) {
                ParkedWait cancelled;
                {
                    std::lock_guard guard(lock_);
                    cancelled = take();
                }
                cancelled.complete(boost::asio::error::operation_aborted);
            });
        }
    }

    ParkedWait drop() noexcept override {
        std::lock_guard guard(lock_);
        return take();
    }

    Lock& lock_;
    ParkedWait parked_;
};

}  // namespace snakko
