#pragma once
// Shared pieces of the network tests: a thread running the peers' own
// io_context, event collection with deadlines, and a CA made at test time.

#include "common/scratch.hpp"
#include "common/test_ca.hpp"
#include "net/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace snakko::net {
inline void PrintTo(const NetEvent& e, std::ostream* os) {
    *os << (e.kind == NetEvent::Kind::Line ? "Line(\"" : "Closed(\"");
    if (e.text.size() <= 80)
        *os << e.text << "\")";
    else
        *os << e.text.substr(0, 40) << "...\" " << e.text.size() << " bytes)";
}
}  // namespace snakko::net

namespace test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using snakko::net::NetEvent;

inline constexpr auto WAIT = 10s;

// The peers run on their own loop, apart from the runtime under test.
class PeerLoop {
public:
    PeerLoop() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    ~PeerLoop() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    asio::io_context& io() { return io_; }
    template <class F>
    auto spawn(F f) {
        return asio::co_spawn(io_, std::move(f), asio::use_future);
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

inline tcp::endpoint loopback(std::uint16_t port = 0) { return {asio::ip::make_address("127.0.0.1"), port}; }

// A loopback port on which nobody listens.
std::uint16_t closed_port();

// Counts repaint requests.
struct Repaints {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    snakko::net::RepaintHandle handle() const {
        return snakko::net::RepaintHandle([c = count] { ++*c; });
    }
};

std::optional<NetEvent> next_event(snakko::net::EventReceiver& events, std::chrono::milliseconds limit = WAIT);
// Every event up to and including Closed (or what came before the deadline).
std::vector<NetEvent> events_until_closed(snakko::net::EventReceiver& events,
                                          std::chrono::milliseconds limit = WAIT);

template <class T>
T get_within(std::future<T>& f, std::chrono::milliseconds limit = WAIT) {
    if (f.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("peer did not finish in time");
    return f.get();
}



}  // namespace test
