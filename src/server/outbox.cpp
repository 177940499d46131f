#include "server/outbox.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/query.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

// Offers already run under the state lock, so the only contention here is one
// offering thread against the connection's own writer, for a few instructions
// each; a futex-backed mutex would cost more than it saves.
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
    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    std::atomic<bool> locked_{false};
};

using Waiter = asio::any_completion_handler<void(boost::system::error_code)>;

// A taken wait, completed after the lock is released. Waiters are only ever
// move-constructed: the move assignment of Boost 1.81's
// any_completion_handler wraps the handler in itself without end.
struct PendingWait {
    std::optional<Waiter> handler;
    asio::any_io_executor executor;
};

// A writer's capacity is kept up to this many lines between batches; a burst
// beyond it is freed again so an idle connection holds almost nothing.
constexpr std::size_t KEPT_CAPACITY = 64;

class OutboxService;

}  // namespace

struct Outbox::Impl {
    explicit Impl(asio::any_io_executor ex) : executor(std::move(ex)) {}

    asio::any_io_executor executor;
    mutable SpinLock lock;
    std::vector<SharedLine> lines;
    bool closed = false;
    std::optional<Waiter> waiter;           // the writer's pending wait, if any
    asio::any_io_executor waiter_executor;  // where it resumes

    // Registration with the runtime, so pending waits are destroyed when the
    // runtime shuts down (a waiter holds the writer that owns this queue;
    // nothing else would ever free that cycle).
    OutboxService* service = nullptr;
    Impl* prev = nullptr;
    Impl* next = nullptr;

    // Hands a taken waiter its result on its own executor, never inline: the
    // caller may hold the state lock or run on another thread. Deferred, not
    // posted: when a connection task broadcasts, the wakes of all recipients
    // are released together once that task suspends, so every writer then
    // finds the whole burst waiting and sends it with one write.
    static void complete(PendingWait pending, boost::system::error_code ec) {
        if (!pending.handler)
            return;
        asio::defer(pending.executor, [w = Waiter(std::move(*pending.handler)), ec]() mutable {
            // The cancellation slot belongs to the waiting coroutine; clear it
            // on that coroutine's executor before resuming it.
            if (auto slot = w.get_cancellation_slot(); slot.is_connected())
                slot.clear();
            std::move(w)(ec);
        });
    }

    // Takes the pending wait, if any, to complete it outside the lock.
    // `taken` must be empty.
    void take_waiter(PendingWait& taken) {
        if (waiter) {
            taken.handler.emplace(std::move(*waiter));
            taken.executor = std::move(waiter_executor);
            waiter.reset();
        }
    }

    void cancel_wait() {
        PendingWait taken;
        {
            std::lock_guard guard(lock);
            take_waiter(taken);
        }
        complete(std::move(taken), asio::error::operation_aborted);
    }

    void start_wait(Waiter handler, asio::any_io_executor ex);
    void attach();
};

namespace {

class OutboxService : public asio::execution_context::service {
public:
    using key_type = OutboxService;
    inline static asio::execution_context::id id;

    explicit OutboxService(asio::execution_context& context) : service(context) {}

    void add(Outbox::Impl* impl) {
        std::lock_guard guard(mutex_);
        impl->service = this;
        impl->prev = nullptr;
        impl->next = first_;
        if (first_)
            first_->prev = impl;
        first_ = impl;
    }

    void remove(Outbox::Impl* impl) {
        std::lock_guard guard(mutex_);
        if (impl->prev)
            impl->prev->next = impl->next;
        else if (first_ == impl)
            first_ = impl->next;
        if (impl->next)
            impl->next->prev = impl->prev;
        impl->service = nullptr;
        impl->prev = impl->next = nullptr;
    }

private:
    // Runs single-threaded while the runtime is destroyed, after its workers
    // stopped. Destroying a waiter may destroy queues, so they are detached
    // first and the waiters destroyed outside the list.
    void shutdown() override {
        std::vector<PendingWait> waiters;
        {
            std::lock_guard guard(mutex_);
            for (Outbox::Impl* impl = first_; impl;) {
                Outbox::Impl* next = impl->next;
                {
                    std::lock_guard inner(impl->lock);
                    if (impl->waiter)
                        impl->take_waiter(waiters.emplace_back());
                }
                impl->service = nullptr;
                impl->prev = impl->next = nullptr;
                impl = next;
            }
            first_ = nullptr;
        }
        waiters.clear();
    }

    std::mutex mutex_;
    Outbox::Impl* first_ = nullptr;
};

}  // namespace

void Outbox::Impl::attach() {
    if (!service)
        asio::use_service<OutboxService>(asio::query(executor, asio::execution::context)).add(this);
}

void Outbox::Impl::start_wait(Waiter handler, asio::any_io_executor ex) {
    boost::system::error_code ec;
    {
        std::lock_guard guard(lock);
        if (closed) {
            ec = asio::error::eof;
        } else if (lines.empty() && !waiter) {
            waiter.emplace(std::move(handler));
            waiter_executor = std::move(ex);
            // The wrapper installs its own handler in the waiting side's slot
            // and forwards to this one.
            if (auto slot = waiter->get_cancellation_slot(); slot.is_connected())
                slot.assign([this](asio::cancellation_type) { cancel_wait(); });
            return;
        }
    }
    PendingWait now;
    now.handler.emplace(std::move(handler));
    now.executor = std::move(ex);
    complete(std::move(now), ec);
}

Outbox::Outbox(asio::any_io_executor executor) : impl_(std::make_unique<Impl>(std::move(executor))) {}

Outbox::~Outbox() {
    if (impl_->service)
        impl_->service->remove(impl_.get());
}

bool Outbox::offer(SharedLine line) {
    PendingWait taken;
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->closed || impl_->lines.size() >= CAPACITY)
            return false;
        impl_->lines.push_back(std::move(line));
        if (impl_->waiter)
            impl_->take_waiter(taken);
    }
    Impl::complete(std::move(taken), {});
    return true;
}

void Outbox::take_all(std::vector<SharedLine>& out) {
    std::lock_guard guard(impl_->lock);
    if (out.empty()) {
        out.swap(impl_->lines);
    } else {
        for (auto& line : impl_->lines)
            out.push_back(std::move(line));
        impl_->lines.clear();
    }
    // What the queue got back from the swap is the writer's old storage; keep
    // it only while it is small.
    if (impl_->lines.capacity() > KEPT_CAPACITY)
        std::vector<SharedLine>().swap(impl_->lines);
}

const asio::any_io_executor& Outbox::executor() const { return impl_->executor; }

void Outbox::start_wait(Waiter handler, asio::any_io_executor ex) {
    impl_->attach();
    impl_->start_wait(std::move(handler), std::move(ex));
}

void Outbox::close() {
    PendingWait taken;
    {
        std::lock_guard guard(impl_->lock);
        impl_->closed = true;
        impl_->take_waiter(taken);
    }
    Impl::complete(std::move(taken), asio::error::eof);
}

std::size_t Outbox::size() const {
    std::lock_guard guard(impl_->lock);
    return impl_->lines.size();
}

}  // namespace snakko::server
