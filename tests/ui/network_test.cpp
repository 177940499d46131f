// The program's connector against a real peer on loopback: connect_network
// must start a real network task for the address, and connecting again after
// that task ended must start a fresh one in place of the old.

#include "ui/actions.hpp"

#include "runtime/runtime.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace snakko;
using namespace snakko::ui;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// One connection accepted on `acceptor`, or nothing within `limit`.
std::optional<tcp::socket> accept_within(asio::io_context& io, tcp::acceptor& acceptor,
                                         std::chrono::seconds limit) {
    std::optional<tcp::socket> accepted;
    acceptor.async_accept([&](boost::system::error_code ec, tcp::socket socket) {
        if (!ec)
            accepted = std::move(socket);
    });
    io.restart();
    io.run_for(limit);
    if (!accepted) {
        acceptor.cancel();
        io.restart();
        io.poll();
    }
    return accepted;
}

bool wait_until_disconnected(chat::ChatConnection& c) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.disconnected && std::chrono::steady_clock::now() < deadline) {
        chat::process_events(c, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return c.disconnected;
}

TEST(NetworkConnector, ExtraNetworkRunsARealTaskAndIsStartedAgainAfterItEnded) {
    runtime::Runtime runtime;
    std::atomic<int> repaints{0};
    ChatWindow window(network_connector(net::RepaintHandle([&repaints] { ++repaints; })));
    // The main connection only needs to exist; it talks to queues of its own.
    auto [ends, task] = net::make_queues();
    window.connections.push_back(chat::ChatConnection(net::Local{}, "anna", std::move(ends)));

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::string address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());

    ASSERT_TRUE(connect_network(window, address));
    ASSERT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(window.shown, 1u);
    auto peer = accept_within(io, acceptor, std::chrono::seconds(20));
    ASSERT_TRUE(peer) << "the network task did not connect";
    peer->close();  // ends the TLS handshake: the task reports Closed

    ASSERT_TRUE(wait_until_disconnected(window.connections[1]));
    EXPECT_GT(repaints.load(), 0);

    show_connection(window, 0);
    ASSERT_TRUE(connect_network(window, address));
    EXPECT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(window.shown, 1u);
    EXPECT_FALSE(window.connections[1].disconnected);
    auto second = accept_within(io, acceptor, std::chrono::seconds(20));
    ASSERT_TRUE(second) << "reconnecting did not start a new network task";
    // Let the new task end too, so nothing is left running when the runtime goes.
    second->close();
    EXPECT_TRUE(wait_until_disconnected(window.connections[1]));
}

}  // namespace
