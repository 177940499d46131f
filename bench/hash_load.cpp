// What password hashing costs everybody else on a running local server.
// Twenty members share a channel and one of them writes 20 lines a second;
// meanwhile 0, 1, 4 and 16 other connections send a wrong password in a loop
// (each waits for its refusal before the next try). Reported: the delivery
// time of the channel lines to the other members. Then four connections
// create accounts in a loop (connect, register, disconnect) while a bystander
// pings every 50 ms; reported: the bystander's round trip.
//
//   hash_load [--port 17433] [--seconds 10]
//
// Loopback only. Each phase runs for the given time after a one-second
// warm-up and stops by itself; the accounts it creates are named uniquely
// per run, so the tool can be run again on the same data folder.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr int MEMBERS = 20;
constexpr auto MESSAGE_GAP = 50ms;  // 20 lines a second
constexpr auto PING_GAP = 50ms;
constexpr auto WARM_UP = 1s;
constexpr auto REPLY_LIMIT = 30s;   // a reply slower than this ends the run
const std::string CHANNEL = "#hashbench";
const std::string VICTIM = "hashoffer";
const std::string PASSWORD = "rigtigt-kodeord";

struct Options {
    unsigned short port = 17433;
    int seconds = 10;
};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "hash_load: %s\n", why.c_str());
    std::exit(1);
}

// One client connection that reads whole lines.
class Conn {
public:
    explicit Conn(asio::io_context& io) : socket_(io) {}

    asio::awaitable<void> open(unsigned short port) {
        auto [ec] = co_await socket_.async_connect({asio::ip::make_address("127.0.0.1"), port}, use_tuple);
        if (ec)
            die("connect: " + ec.message());
        socket_.set_option(tcp::no_delay(true));
    }

    asio::awaitable<void> send(std::string line) {
        line += "\r\n";
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(line), use_tuple);
        if (ec)
            die("write: " + ec.message());
    }

    // The next line without its end; nothing when the connection ended.
    asio::awaitable<std::optional<std::string>> line() {
        auto [ec, n] = co_await asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), '\n', use_tuple);
        if (ec)
            co_return std::nullopt;
        std::string text = buffer_.substr(0, n);
        buffer_.erase(0, n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        co_return text;
    }

    // Reads up to the first line that contains `part` (or `other`); dies if
    // none comes.
    asio::awaitable<std::string> until(std::string_view part, std::string_view other = {}) {
        const auto deadline = Clock::now() + REPLY_LIMIT;
        while (Clock::now() < deadline) {
            auto l = co_await line();
            if (!l)
                die("connection ended while waiting for \"" + std::string(part) + "\"");
            if (l->find(part) != std::string::npos || (!other.empty() && l->find(other) != std::string::npos))
                co_return *l;
        }
        die("no \"" + std::string(part) + "\" in time");
    }

    void close() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

private:
    tcp::socket socket_;
    std::string buffer_;
};

struct Figures {
    std::vector<double> ms;
    long operations = 0;  // logins tried or accounts made during the phase
};

void report(const char* what, Figures& f, double seconds) {
    std::sort(f.ms.begin(), f.ms.end());
    auto at = [&](double q) {
        if (f.ms.empty())
            return 0.0;
        return f.ms[std::min(f.ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(f.ms.size())))];
    };
    std::printf("%-40s %8zu %8.2f %8.2f %8.2f %10.1f\n", what, f.ms.size(), at(0.5), at(0.99),
                f.ms.empty() ? 0.0 : f.ms.back(), static_cast<double>(f.operations) / seconds);
    std::fflush(stdout);
}

double since_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

asio::awaitable<void> pause(std::chrono::nanoseconds d) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, d);
    co_await timer.async_wait(use_tuple);
}

// Shared by the coroutines of one run; they all run on one thread.
struct Run {
    Options options;
    std::string tag;  // makes this run's nicks and accounts unique
    std::vector<std::unique_ptr<Conn>> members;
    asio::io_context* io = nullptr;
    std::vector<Clock::time_point> sent;  // send time of each channel line
    Figures* delivery = nullptr;          // where receivers record, when measuring
    bool stop = false;
};

asio::awaitable<std::unique_ptr<Conn>> registered(Run& run, const std::string& nick) {
    auto c = std::make_unique<Conn>(*run.io);
    co_await c->open(run.options.port);
    co_await c->send("NICK " + nick);
    co_await c->send("USER snakko 0 * :Snakkonet");
    co_await c->until(" 001 ");
    co_return c;
}

// Each member records the delivery time of every channel line it receives.
asio::awaitable<void> receive(Run& run, Conn& member) {
    const std::string marker = " PRIVMSG " + CHANNEL + " :";
    for (;;) {
        auto l = co_await member.line();
        if (!l)
            co_return;
        const auto at = l->find(marker);
        if (at == std::string::npos)
            continue;
        const std::size_t seq = std::strtoul(l->c_str() + at + marker.size(), nullptr, 10);
        if (run.delivery && seq < run.sent.size())
            run.delivery->ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - run.sent[seq]).count());
    }
}

asio::awaitable<void> talk(Run& run, Clock::time_point until) {
    Conn& talker = *run.members[0];
    auto next = Clock::now();
    while (Clock::now() < until) {
        const std::size_t seq = run.sent.size();
        run.sent.push_back(Clock::now());
        co_await talker.send("PRIVMSG " + CHANNEL + " :" + std::to_string(seq));
        next += MESSAGE_GAP;
        co_await pause(next - Clock::now());
    }
}

asio::awaitable<void> wrong_passwords(Run& run, int index, Figures& f, int& running) {
    auto c = co_await registered(run, "x" + run.tag + "w" + std::to_string(index));
    while (!run.stop) {
        co_await c->send("SNAKKO LOGIN " + VICTIM + " :forkert-kodeord");
        co_await c->until(" 400 ");
        ++f.operations;
    }
    c->close();
    --running;
}

asio::awaitable<void> create_accounts(Run& run, int index, Figures& f, int& running) {
    for (int n = 0; !run.stop; ++n) {
        const std::string name = "x" + run.tag + "c" + std::to_string(index) + "n" + std::to_string(n);
        auto c = co_await registered(run, name);
        co_await c->send("SNAKKO REGISTER " + name + " :" + PASSWORD);
        co_await c->until(" 900 ");
        ++f.operations;
        c->close();
    }
    --running;
}

asio::awaitable<void> ping(Run& run, Figures& f, Clock::time_point from, Clock::time_point until) {
    auto c = co_await registered(run, "x" + run.tag + "ping");
    auto next = Clock::now();
    for (int n = 0; Clock::now() < until; ++n) {
        const auto start = Clock::now();
        co_await c->send("PING t" + std::to_string(n));
        co_await c->until(":t" + std::to_string(n));
        if (start >= from)
            f.ms.push_back(since_ms(start));
        next += PING_GAP;
        co_await pause(next - Clock::now());
    }
    c->close();
}

asio::awaitable<void> wait_for(int& running) {
    for (int i = 0; running > 0 && i < 3000; ++i)
        co_await pause(10ms);
}

asio::awaitable<void> main_task(Run& run) {
    auto ex = co_await asio::this_coro::executor;
    const int seconds = run.options.seconds;

    // The account the wrong passwords are tried against.
    {
        auto owner = co_await registered(run, "x" + run.tag + "owner");
        co_await owner->send("SNAKKO REGISTER " + VICTIM + " :" + PASSWORD);
        co_await owner->until(" 900 ", " 400 ");  // the refusal: made by an earlier run
        owner->close();
    }
    for (int i = 0; i < MEMBERS; ++i) {
        auto member = co_await registered(run, "x" + run.tag + "m" + std::to_string(i));
        run.members.push_back(std::move(member));
        co_await run.members.back()->send("JOIN " + CHANNEL);
        co_await run.members.back()->until(" 366 ");
    }
    for (int i = 1; i < MEMBERS; ++i)
        asio::co_spawn(ex, receive(run, *run.members[static_cast<std::size_t>(i)]), asio::detached);

    std::printf("%-40s %8s %8s %8s %8s %10s\n", "phase", "samples", "p50 ms", "p99 ms", "max ms", "ops/s");
    for (const int loops : {0, 1, 4, 16}) {
        Figures f;
        Figures attempts;
        run.stop = false;
        int running = loops;
        for (int i = 0; i < loops; ++i)
            asio::co_spawn(ex, wrong_passwords(run, i, attempts, running), asio::detached);
        co_await pause(WARM_UP);
        attempts.operations = 0;
        const auto start = Clock::now();
        const std::size_t first = run.sent.size();
        run.delivery = &f;
        co_await talk(run, start + std::chrono::seconds(seconds));
        // Every line still in flight, each to every other member.
        const std::size_t expected = (run.sent.size() - first) * (MEMBERS - 1);
        for (int i = 0; f.ms.size() < expected && i < 3000; ++i)
            co_await pause(10ms);
        run.delivery = nullptr;
        f.operations = attempts.operations;
        const double elapsed = since_ms(start) / 1000;
        run.stop = true;
        co_await wait_for(running);
        const std::string what = "delivery, " + std::to_string(loops) + " wrong-password loops";
        report(what.c_str(), f, elapsed);
    }
    {
        Figures f;
        run.stop = false;
        int running = 4;
        for (int i = 0; i < 4; ++i)
            asio::co_spawn(ex, create_accounts(run, i, f, running), asio::detached);
        const auto start = Clock::now();
        Figures rtt;
        co_await ping(run, rtt, start + WARM_UP, start + WARM_UP + std::chrono::seconds(seconds));
        rtt.operations = f.operations;
        const double elapsed = since_ms(start) / 1000;
        run.stop = true;
        co_await wait_for(running);
        report("PING, 4 account-creating loops", rtt, elapsed);
    }
    for (auto& m : run.members)
        m->close();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--port")
            options.port = static_cast<unsigned short>(std::atoi(argv[i + 1]));
        else if (flag == "--seconds")
            options.seconds = std::max(1, std::atoi(argv[i + 1]));
        else
            die("usage: hash_load [--port 17433] [--seconds 10]");
    }
    asio::io_context io;
    Run run;
    run.options = options;
    run.io = &io;
    run.tag = std::to_string(static_cast<long>(::getpid()) % 100000);
    bool done = false;
    asio::co_spawn(io, main_task(run), [&](std::exception_ptr e) {
        done = true;
        if (e)
            std::rethrow_exception(e);
    });
    io.run();
    return done ? 0 : 1;
}
