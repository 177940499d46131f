// A busy channel for measuring a client: MEMBERS plain IRC connections to a
// server join CHANNEL and read everything; once all have joined, one of them
// talks at RATE lines a second for SECONDS, then all leave. It prints
// "joined" when every member is in and "done" at the end, so a script can
// measure a client in the channel meanwhile. It links nothing of ours.
//
//   busy_channel [--port 17433] [--members 2000] [--channel #danmark]
//                [--rate 100] [--seconds 15] [--wait-s 0]
//
// --wait-s holds the talk back that long after everybody joined (time for the
// client under test to settle). The local server sends no PING, so nothing
// here answers one.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Settings {
    unsigned short port = 17433;
    int members = 2000;
    std::string channel = "#danmark";
    double rate = 100;
    double seconds = 15;
    double wait_s = 0;
};

struct Shared {
    Settings settings;
    std::atomic<int> joined{0};
    std::atomic<bool> over{false};
};

asio::awaitable<void> member(std::shared_ptr<Shared> shared, int index, std::shared_ptr<tcp::socket> keep) {
    tcp::socket& socket = *keep;
    auto [connected] = co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), shared->settings.port},
                                                     use_tuple);
    if (connected) {
        std::fprintf(stderr, "member %d: connect: %s\n", index, connected.message().c_str());
        co_return;
    }
    socket.set_option(tcp::no_delay(true));
    const std::string hello = "NICK busy" + std::to_string(index) + "\r\nUSER busy 0 * :busy\r\nJOIN " +
                              shared->settings.channel + "\r\n";
    auto [sent, n] = co_await asio::async_write(socket, asio::buffer(hello), use_tuple);
    (void)n;
    if (sent)
        co_return;
    // Read everything; count the member in at the end of its names list.
    asio::streambuf buffer;
    bool in = false;
    for (;;) {
        auto [read, got] = co_await asio::async_read_until(socket, buffer, "\r\n", use_tuple);
        if (read)
            co_return;
        std::string_view line(static_cast<const char*>(buffer.data().data()), got);
        if (!in && line.find(" 366 ") != std::string_view::npos) {
            in = true;
            ++shared->joined;
        }
        buffer.consume(got);
    }
}

asio::awaitable<void> talk(std::shared_ptr<Shared> shared, std::shared_ptr<tcp::socket> talker) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    const Settings& s = shared->settings;
    for (int i = 0; i < 6000 && shared->joined < s.members; ++i) {
        timer.expires_after(10ms);
        co_await timer.async_wait(use_tuple);
    }
    if (shared->joined < s.members) {
        std::fprintf(stderr, "only %d of %d members joined\n", shared->joined.load(), s.members);
        std::exit(1);
    }
    std::printf("joined\n");
    std::fflush(stdout);
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s.wait_s)));
    co_await timer.async_wait(use_tuple);
    const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / s.rate));
    const int lines = static_cast<int>(s.rate * s.seconds);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) {
        const std::string line = "PRIVMSG " + s.channel + " :linje " + std::to_string(i) +
                                 " fra en travl kanal, hvor alle taler i munden på hinanden\r\n";
        auto [sent, n] = co_await asio::async_write(*talker, asio::buffer(line), use_tuple);
        (void)n;
        if (sent)
            break;
        next += gap;
        timer.expires_at(next);
        co_await timer.async_wait(use_tuple);
    }
    std::printf("done\n");
    std::fflush(stdout);
    shared->over = true;
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    auto shared = std::make_shared<Shared>();
    Settings& s = shared->settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--port")
            s.port = static_cast<unsigned short>(std::atoi(value));
        else if (name == "--members")
            s.members = std::atoi(value);
        else if (name == "--channel")
            s.channel = value;
        else if (name == "--rate")
            s.rate = std::atof(value);
        else if (name == "--seconds")
            s.seconds = std::atof(value);
        else if (name == "--wait-s")
            s.wait_s = std::atof(value);
        else {
            std::fprintf(stderr, "busy_channel: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (s.members < 1 || s.rate <= 0) {
        std::fprintf(stderr, "busy_channel: --members and --rate must be positive\n");
        return 2;
    }
    asio::io_context io(1);
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    for (int i = 0; i < s.members; ++i) {
        sockets.push_back(std::make_shared<tcp::socket>(io));
        asio::co_spawn(io, member(shared, i, sockets.back()), asio::detached);
    }
    asio::co_spawn(io, talk(shared, sockets.front()), asio::detached);
    io.run();
    return 0;
}
