#pragma once
// The running server: binds the loopback address, prepares the store, accepts
// connections and serves each one in its own task.

#include "base/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace snakko::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::string port = "17433";
    std::chrono::milliseconds idle_interval = std::chrono::seconds(60);
    bool idle_exit = false;
    // Time allowed for one write to a client before its connection is ended.
    std::chrono::milliseconds write_timeout = std::chrono::seconds(8);
    // Called once with the bound port when the server is ready to accept
    // (useful with port "0").
    std::function<void(unsigned short port)> on_listening;
    // Called on the listener's strand each time the idle check fires, before
    // it decides; lets a test connect in exactly that moment.
    std::function<void()> on_idle_check;
};

// Runs until the listener fails or, with idle_exit, until an idle check finds
// no connection task alive. Spawn it on the runtime's executor itself (not on
// a strand): every connection gets its own strand of that executor.
boost::asio::awaitable<Result<>> run_server(ServerOptions options);

// What the shared server's listener uses too.
// Resolves the address and binds the first resulting endpoint that can be;
// the IPv6 wildcard also takes IPv4 clients where the system allows.
boost::asio::awaitable<Result<boost::asio::ip::tcp::acceptor>> bind_listener(boost::asio::any_io_executor ex,
                                                                             const std::string& host,
                                                                             const std::string& port);
// A strand of `base` for one connection, handing its work on as continuations.
boost::asio::any_io_executor connection_executor(const boost::asio::any_io_executor& base);
// An accept that found the connection already gone (reset by the client
// while it waited): nothing to serve, the next one may be fine.
bool is_vanished_connection(const boost::system::error_code& ec);
// Out of descriptors or kernel memory: a pressure that passes as clients leave.
bool is_passing_accept_error(const boost::system::error_code& ec);

}  // namespace snakko::server
