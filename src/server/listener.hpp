#pragma once
// The running server: binds the loopback address, prepares the store, accepts
// connections and serves each one in its own task.

#include "base/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace snakko::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::string port = "17433";
    std::chrono::milliseconds idle_interval = std::chrono::seconds(60);
    bool idle_exit = false;
};

// Runs until the listener fails or, with idle_exit, until an idle check finds
// no connection task alive.
boost::asio::awaitable<Result<>> run_server(ServerOptions options);

}  // namespace snakko::server
