#pragma once
// One client of the shared server: TLS, the WebSocket opening at /chat, then
// one IRC line per text message each way through the same dispatcher as the
// local server's connections, with the public server's limits and time-outs.

#include "gateway/gateway.hpp"
#include "gateway/limits.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace snakko::gateway {

// How the listener let the connection in.
struct Entry {
    server::ConnectionId id = 0;
    AddressKey address;
    Admission admission = Admission::admitted;
    bool full = false;            // answered with 503
    bool forwarded = false;       // from a trusted proxy: admitted by the forwarded address
};

// Starts the connection's task on the socket's executor (its own strand).
// The connection counts itself in gateway.stats.connections from here to
// its end.
void start_session(boost::asio::ip::tcp::socket socket, std::shared_ptr<Gateway> gateway, Entry entry);

// Ends every connection with the stop's reason (an IRC ERROR line and a
// close frame); each goes its own way, so the caller waits for them.
void stop_sessions(Gateway& gateway);

}  // namespace snakko::gateway
