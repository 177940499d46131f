/*
 * Gives the network tests a port that refuses connections and two polling readers that take events
 * off a connection's receiver until a deadline.
 */
#include "support.hpp"

#include <boost/asio/ip/address.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace test {

std::uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, loopback());
    // The acceptor closes on return, which frees the port; the system chose it because loopback()
    // asks for port 0.
    return acceptor.local_endpoint().port();
}

std::optional<NetEvent> next_event(snakko::net::EventReceiver& events, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto e = events.try_receive())
            return e;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

std::vector<NetEvent> events_until_closed(snakko::net::EventReceiver& events, std::chrono::milliseconds limit) {
    std::vector<NetEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto e = events.try_receive()) {
            out.push_back(*e);
            // Closed is kept as the last element, so a caller can compare the whole vector.
            if (e->kind == NetEvent::Kind::Closed)
                break;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return out;
}

}  // namespace test
