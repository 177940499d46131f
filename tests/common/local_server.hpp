#pragma once
// The real server on the fixed local address, run in this process on a
// runtime of its own, with its store wherever SNAKKO_DATA points. Dropping it
// drops the runtime, which ends the server and every network task on it.

#include "runtime/runtime.hpp"
#include "server/listener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace test {

class InProcessServer {
public:
    // The port is fixed, so a sibling test may still hold it for a moment:
    // tries for `patience`, then `failure()` says why it did not listen.
    explicit InProcessServer(std::chrono::milliseconds patience = std::chrono::seconds(3)) {
        using namespace std::chrono_literals;
        runtime_.emplace();
        const auto until = std::chrono::steady_clock::now() + patience;
        do {
            failure_ = start();
            if (failure_.empty())
                return;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
    }
    ~InProcessServer() { stop(); }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // Empty while the server listens.
    const std::string& failure() const noexcept { return failure_; }
    // Ends the server and every task of the runtime.
    void stop() { runtime_.reset(); }

private:
    std::string start() {
        using namespace std::chrono_literals;
        auto listening = std::make_shared<std::promise<void>>();
        std::future<void> ready = listening->get_future();
        snakko::server::ServerOptions options;  // the fixed local address
        options.on_listening = [listening](unsigned short) { listening->set_value(); };
        done_ = boost::asio::co_spawn(runtime_->context(), snakko::server::run_server(std::move(options)),
                                      boost::asio::use_future);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (ready.wait_for(10ms) == std::future_status::ready)
                return {};
            if (done_.wait_for(0ms) == std::future_status::ready) {
                auto result = done_.get();
                return result ? "the server ended" : result.error().text;
            }
        }
        ADD_FAILURE() << "the server did not start listening";
        return "no answer from the server";
    }

    std::optional<snakko::runtime::Runtime> runtime_;
    std::future<snakko::Result<>> done_;
    std::string failure_;
};

}  // namespace test
