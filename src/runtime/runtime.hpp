#pragma once
// The one asynchronous runtime of the process: an io_context run by its worker
// threads, exactly two in the window and the local server. While a Runtime
// lives it is the process's current runtime, so code on any thread can start
// tasks on it without being handed a reference.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>

namespace snakko::runtime {

inline constexpr int WORKER_THREADS = 2;

class Runtime {
public:
    // Starts the worker threads and becomes the current runtime.
    explicit Runtime(int threads = WORKER_THREADS);
    ~Runtime();  // stops every task still running and joins the workers

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The current runtime's executor. Only valid while a Runtime lives.
boost::asio::any_io_executor executor();

}  // namespace snakko::runtime
