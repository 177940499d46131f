#pragma once
// The shared community server: listens for secure WebSocket clients, serves
// them with the same state and dispatcher as the local server under the
// public server's rules, and runs until SIGTERM or SIGINT ends it with every
// connection closed and the store closed; SIGHUP loads the certificate
// again.

#include "base/result.hpp"
#include "gateway/options.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace snakko::gateway {

// Spawn it on the runtime's executor itself (not on a strand): every
// connection gets its own strand of that executor. `on_listening` is called
// with the bound port once the server accepts (useful with port 0).
boost::asio::awaitable<Result<>> run_shared_server(SharedOptions options,
                                                   std::function<void(unsigned short)> on_listening = {});

}  // namespace snakko::gateway
