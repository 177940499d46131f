#pragma once
// What the two halves of one client connection share: the socket, the
// outgoing queue and whether the connection is over. The reader is the
// connection task (connection.cpp), the writer a chain of handlers
// (writer.hpp); both run on the connection's strand.

#include "server/outbox.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace snakko::server {

// Only touched on the connection's strand, except the outbox, which handlers
// fill from any thread.
struct Session {
    Session(boost::asio::ip::tcp::socket s, std::chrono::milliseconds timeout)
        : socket(std::move(s)), outbox(std::make_shared<Outbox>(socket.get_executor())), write_timeout(timeout) {}

    // Either half that fails ends both: the reader notices `ended` or its
    // cancelled wait and does the clean-up.
    void end() {
        if (ended)
            return;
        ended = true;
        boost::system::error_code ec;
        socket.cancel(ec);
    }

    boost::asio::ip::tcp::socket socket;
    std::shared_ptr<Outbox> outbox;
    std::chrono::milliseconds write_timeout;  // for one write to the client
    bool ended = false;
    // The bytes the writer is sending; a busy writer keeps the storage from
    // one batch to the next.
    std::string pending;
};

}  // namespace snakko::server
