#pragma once
// What the two halves of one client connection share: the socket, the
// outgoing queue and whether the connection is over. The reader is the
// connection task (connection.cpp) and runs on the connection's strand. The
// writer is a chain of handlers on that strand too (writer.hpp), except for
// the turns a delivery takes: those write from the strand of the connection
// whose line is delivered (Session::write_now, the contract in writer.cpp).

#include "server/outbox.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace snakko::server {

// Only touched on the connection's strand, except the outbox, which handlers
// fill from any thread, and what the writer's turn covers (the socket's
// writes and `pending`), which belongs to whoever holds that turn
// (DirectWriter). The socket is closed when the session goes, so a delivery
// that holds the writer's turn never writes to a descriptor already reused.
struct Session final : DirectWriter {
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

    // The writer's turn, given by the delivery that queued lines for it
    // (writer.cpp).
    void write_now(ParkedWait turn) noexcept override;

    boost::asio::ip::tcp::socket socket;
    std::shared_ptr<Outbox> outbox;
    std::chrono::milliseconds write_timeout;  // for one write to the client
    bool ended = false;
    // The bytes the writer is sending; a busy writer keeps the storage from
    // one batch to the next (the buffer-reuse policy, outbox.cpp).
    std::string pending;
};

}  // namespace snakko::server
