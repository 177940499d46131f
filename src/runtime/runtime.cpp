/*
 * Runs one io_context on a fixed set of worker threads and publishes its owner through an atomic
 * pointer, from which executor() serves callers that hold no reference.
 */
#include "runtime/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <cassert>
#include <thread>
#include <vector>

namespace snakko::runtime {
namespace {
std::atomic<Runtime*> current{nullptr};
}

struct Runtime::Impl {
    explicit Impl(int threads) : io(threads) {}
    boost::asio::io_context io;
    // Keeps run() from returning while no task is pending. It takes io's executor, so it must be
    // declared after io.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> workers;
};

Runtime::Runtime(int threads) : impl_(std::make_unique<Impl>(threads)) {
    for (int i = 0; i < threads; ++i)
        impl_->workers.emplace_back([io = &impl_->io] { io->run(); });
    Runtime* expected = nullptr;
    const bool first = current.compare_exchange_strong(expected, this);
    assert(first && "only one Runtime may live at a time");
    (void)first;
}

Runtime::~Runtime() {
    Runtime* self = this;
    // Clears the pointer only if it still names this object.
    current.compare_exchange_strong(self, nullptr);
    impl_->work.reset();
    // Makes run() return even with handlers pending; without it the joins could wait on unfinished
    // tasks.
    impl_->io.stop();
    for (auto& t : impl_->workers)
        t.join();
    // Destroying the io_context destroys the handlers and coroutine frames of
    // tasks that never finished, which releases their sockets and queues.
}

boost::asio::io_context& Runtime::context() noexcept { return impl_->io; }

boost::asio::any_io_executor executor() {
    Runtime* rt = current.load();
    assert(rt && "no runtime is running");
    return rt->context().get_executor();
}

}  // namespace snakko::runtime
