// Load generator for IRC servers on loopback: registration speed, memory per
// idle connection, fan-out throughput in one big channel and latency at light
// load. It runs the same phases against every target given, one target at a
// time, and prints the figures side by side.
//
//   server_load --target snakko=17433:PID --target inspircd=17434:PID [options]
//
// Options (defaults in brackets): --connections [5000] --at-once [500]
// --members [1000] --talkers [10] --lines [3000] (per talker) --window [20]
// --latency-members [10] --latency-lines [2000] --latency-gap-us [1000]
// --threads [4] --timeout-s [120]
//
// Nothing is lost on purpose: every talker keeps at most --window of its lines
// undelivered, so with 10 talkers a receiver never has more than 200 lines
// queued, below the 256 a server queue may hold.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
    int connections = 5000;
    int at_once = 500;
    int members = 1000;
    int talkers = 10;
    int lines = 3000;
    int window = 20;
    int latency_members = 10;
    int latency_lines = 2000;
    int latency_gap_us = 1000;
    int threads = 4;
    int timeout_s = 120;
};

struct Target {
    std::string name;
    unsigned short port = 0;
    int pid = 0;
};

struct Figures {
    double register_s = 0;
    int register_failed = 0;
    double bytes_per_connection = 0;
    double lines_per_s = 0;
    long long expected = 0;
    long long delivered = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    long long latency_lost = 0;
    std::string problem;
};

long read_rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

long cpu_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    fields >> utime >> stime;
    return utime + stime;
}

// Waits (bounded) until the server has stopped working on what the previous
// phase left behind, such as thousands of departing users, so each phase
// starts from a quiet server.
void wait_until_idle(int pid) {
    long last = cpu_ticks(pid);
    int quiet = 0;
    for (int i = 0; i < 150 && quiet < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        const long now = cpu_ticks(pid);
        quiet = now - last <= 1 ? quiet + 1 : 0;
        last = now;
    }
}

void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// One io_context per thread; connections are spread over them.
class Loops {
public:
    explicit Loops(int count) {
        for (int i = 0; i < count; ++i)
            contexts_.push_back(std::make_unique<asio::io_context>(1));
        for (auto& io : contexts_) {
            guards_.emplace_back(io->get_executor());
            // Polling instead of sleeping in the kernel: a server's send to a
            // sleeping reader also pays for waking it, which would count
            // against the server measured.
            threads_.emplace_back([ctx = io.get()] {
                while (!ctx->stopped())
                    if (ctx->poll() == 0)
                        std::this_thread::yield();
            });
        }
    }
    ~Loops() {
        guards_.clear();
        for (auto& io : contexts_)
            io->stop();
        for (auto& t : threads_)
            t.join();
    }
    asio::io_context& at(std::size_t i) { return *contexts_[i % contexts_.size()]; }

    // Returns once every handler that was running on any loop has finished.
    void quiesce() {
        std::atomic<std::size_t> passed{0};
        for (auto& io : contexts_)
            asio::post(*io, [&passed] { passed.fetch_add(1); });
        while (passed.load() < contexts_.size())
            std::this_thread::sleep_for(1ms);
    }
    std::size_t size() const { return contexts_.size(); }

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
};

struct Conn;

// What a phase does with received lines. Installed and removed by the main
// thread; Loops::quiesce() makes sure no call is still running afterwards.
struct LineHandler {
    virtual void line(Conn& conn, std::string_view text) = 0;
    virtual ~LineHandler() = default;
};
struct RegisterHandler {
    virtual void registered(Conn& conn, bool ok) = 0;
    virtual ~RegisterHandler() = default;
};

struct Conn {
    Conn(asio::io_context& io, std::string nick) : socket(io), nick(std::move(nick)) {}

    // Any thread may write; a blocking send under a small lock.
    bool send(std::string_view bytes) {
        std::lock_guard guard(write_lock);
        const int fd = socket.native_handle();
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    tcp::socket socket;
    std::string nick;
    std::mutex write_lock;
    std::atomic<bool> registered{false};
    std::atomic<bool> closed{false};
    // Called on the connection's own thread for every line but PING.
    std::atomic<LineHandler*> on_line{nullptr};
    std::atomic<RegisterHandler*> on_registered{nullptr};

    void report_registered(bool ok) {
        if (auto* h = on_registered.load(std::memory_order_acquire))
            h->registered(*this, ok);
    }
    void report_line(std::string_view text) {
        if (auto* h = on_line.load(std::memory_order_acquire))
            h->line(*this, text);
    }
};

std::string_view command_of(std::string_view line) {
    if (!line.empty() && line[0] == ':') {
        const auto space = line.find(' ');
        if (space == std::string_view::npos)
            return {};
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

asio::awaitable<void> run_conn(std::shared_ptr<Conn> conn, unsigned short port) {
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    auto [cec] = co_await conn->socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, use_tuple);
    if (cec) {
        conn->closed = true;
        conn->report_registered(false);
        co_return;
    }
    conn->socket.set_option(tcp::no_delay(true));
    conn->send("NICK " + conn->nick + "\r\nUSER bench 0 * :bench\r\n");

    std::vector<char> buffer(32 * 1024);
    std::size_t have = 0;
    for (;;) {
        auto [ec, n] = co_await conn->socket.async_read_some(asio::buffer(buffer.data() + have, buffer.size() - have),
                                                             use_tuple);
        if (ec)
            break;
        have += n;
        std::size_t start = 0;
        for (;;) {
            const void* lf = std::memchr(buffer.data() + start, '\n', have - start);
            if (!lf)
                break;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
            std::string_view line(buffer.data() + start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const std::string_view command = command_of(line);
            if (command == "PING") {
                std::string pong(line);
                pong[1] = 'O';
                conn->send(pong + "\r\n");
                continue;
            }
            if (command == "001" && !conn->registered) {
                conn->registered = true;
                conn->report_registered(true);
                continue;
            }
            if (command == "ERROR")
                break;
            conn->report_line(line);
        }
        std::memmove(buffer.data(), buffer.data() + start, have - start);
        have -= start;
        if (have == buffer.size())
            break;  // a line longer than the buffer: not from a server we measure
    }
    const bool was_registered = conn->registered.exchange(true);
    conn->closed = true;
    if (!was_registered)
        conn->report_registered(false);
}

// Waits, bounded, until `done` holds.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Bench {
public:
    Bench(const Options& options, const Target& target) : options_(options), target_(target), loops_(options.threads) {}

    ~Bench() { close_all(); }

    Figures run() {
        Figures f;
        registration(f);
        if (f.problem.empty())
            throughput(f);
        if (f.problem.empty())
            latency(f);
        return f;
    }

private:
    // Registers `count` connections named prefix + index with at most
    // `at_once` registrations under way; returns them, or nothing on time-out.
    std::optional<std::vector<std::shared_ptr<Conn>>> register_many(const std::string& prefix, int count,
                                                                    int& failed) {
        struct Registrar : RegisterHandler {
            Registrar(Bench& b, std::string p, int n) : bench(b), prefix(std::move(p)), count(n), conns(n) {}
            void registered(Conn&, bool ok) override {
                if (!ok)
                    failures.fetch_add(1);
                launch();
                finished.fetch_add(1);
            }
            void launch() {
                const int i = next.fetch_add(1);
                if (i >= count)
                    return;
                auto& io = bench.loops_.at(static_cast<std::size_t>(i));
                auto conn = std::make_shared<Conn>(io, prefix + std::to_string(i));
                conn->on_registered = this;
                {
                    std::lock_guard guard(lock);
                    if (stopped)
                        return;
                    conns[static_cast<std::size_t>(i)] = conn;
                }
                asio::co_spawn(io, run_conn(conn, bench.target_.port), asio::detached);
            }
            Bench& bench;
            std::string prefix;
            int count;
            std::mutex lock;
            bool stopped = false;
            std::vector<std::shared_ptr<Conn>> conns;
            std::atomic<int> next{0};
            std::atomic<int> finished{0};
            std::atomic<int> failures{0};
        };
        Registrar registrar(*this, prefix, count);
        for (int i = 0; i < std::min(options_.at_once, count); ++i)
            registrar.launch();
        const bool ok =
            wait_for([&] { return registrar.finished.load() == count; }, std::chrono::seconds(options_.timeout_s));
        failed = registrar.failures.load();
        std::vector<std::shared_ptr<Conn>> conns;
        {
            std::lock_guard guard(registrar.lock);
            registrar.stopped = true;
            conns = registrar.conns;
        }
        for (auto& c : conns)
            if (c)
                c->on_registered = nullptr;
        loops_.quiesce();
        all_.insert(all_.end(), conns.begin(), conns.end());
        if (!ok)
            return std::nullopt;
        return conns;
    }

    template <class F>
    struct FunctionHandler : LineHandler {
        explicit FunctionHandler(F f) : f(std::move(f)) {}
        void line(Conn& conn, std::string_view text) override { f(conn, text); }
        F f;
    };

    // Installs `handler` on `conns`; removed by the returned guard.
    template <class F>
    auto install(const std::vector<std::shared_ptr<Conn>>& conns, F f, std::size_t first = 0) {
        auto handler = std::make_unique<FunctionHandler<F>>(std::move(f));
        for (std::size_t i = first; i < conns.size(); ++i)
            conns[i]->on_line = handler.get();
        struct Guard {
            Guard(Loops& l, const std::vector<std::shared_ptr<Conn>>& c, std::unique_ptr<LineHandler> h)
                : loops(l), conns(c), handler(std::move(h)) {}
            ~Guard() {
                for (auto& c : conns)
                    c->on_line = nullptr;
                loops.quiesce();
            }
            Loops& loops;
            const std::vector<std::shared_ptr<Conn>>& conns;
            std::unique_ptr<LineHandler> handler;
        };
        return std::make_unique<Guard>(loops_, conns, std::move(handler));
    }

    void close_all() {
        for (auto& c : all_) {
            if (!c)
                continue;
            asio::post(c->socket.get_executor(), [c] {
                boost::system::error_code ec;
                c->socket.close(ec);
            });
        }
        all_.clear();
    }

    // Everyone joins `channel`, a wave at a time so no member's queue
    // overflows with the JOIN lines of the others.
    bool join_all(const std::vector<std::shared_ptr<Conn>>& conns, const std::string& channel) {
        std::atomic<int> joined{0};
        const std::string end_marker = " " + channel + " :";
        auto guard = install(conns, [&joined, end_marker](Conn&, std::string_view line) {
            if (command_of(line) == "366" && line.find(end_marker) != std::string_view::npos)
                joined.fetch_add(1);
        });
        constexpr int WAVE = 50;
        for (std::size_t first = 0; first < conns.size(); first += WAVE) {
            const std::size_t last = std::min(conns.size(), first + WAVE);
            for (std::size_t i = first; i < last; ++i)
                conns[i]->send("JOIN " + channel + "\r\n");
            if (!wait_for([&] { return joined.load() == static_cast<int>(last); }, 20s))
                return false;
        }
        return true;
    }

    // Lets every line still on its way arrive before the next phase counts.
    void settle(const std::vector<std::shared_ptr<Conn>>& conns) {
        std::atomic<long long> seen{0};
        auto guard = install(conns, [&seen](Conn&, std::string_view) { seen.fetch_add(1, std::memory_order_relaxed); });
        long long before = -1;
        for (int i = 0; i < 100 && seen.load() != before; ++i) {
            before = seen.load();
            std::this_thread::sleep_for(200ms);
        }
    }

    void registration(Figures& f) {
        wait_until_idle(target_.pid);
        const long before = read_rss_kib(target_.pid);
        const auto start = Clock::now();
        int failed = 0;
        auto conns = register_many("u", options_.connections, failed);
        f.register_s = std::chrono::duration<double>(Clock::now() - start).count();
        f.register_failed = failed;
        if (!conns) {
            f.problem = "registration timed out";
            return;
        }
        wait_until_idle(target_.pid);
        const long after = read_rss_kib(target_.pid);
        f.bytes_per_connection = (after - before) * 1024.0 / options_.connections;
        close_all();
        wait_until_idle(target_.pid);
        if (failed)
            f.problem = std::to_string(failed) + " registrations failed";
    }

    void throughput(Figures& f) {
        int failed = 0;
        auto conns = register_many("m", options_.members, failed);
        if (!conns || failed) {
            f.problem = "members could not register";
            return;
        }
        if (!join_all(*conns, "#bench")) {
            f.problem = "members could not join";
            return;
        }
        settle(*conns);
        wait_until_idle(target_.pid);

        const int talkers = options_.talkers;
        const int lines = options_.lines;
        const int window = options_.window;
        const int receivers = options_.members - 1;
        const int ring = 2 * window + 2;
        std::vector<std::atomic<int>> counts(static_cast<std::size_t>(talkers * ring));
        std::vector<std::atomic<int>> done(static_cast<std::size_t>(talkers));
        std::atomic<long long> delivered{0};
        auto guard = install(*conns, [&](Conn&, std::string_view line) {
                static constexpr std::string_view MARK = " PRIVMSG #bench :";
                const auto at = line.find(MARK);
                if (at == std::string_view::npos)
                    return;
                const char* p = line.data() + at + MARK.size();
                const char* end = line.data() + line.size();
                int talker = 0, seq = 0;
                auto r = std::from_chars(p, end, talker);
                if (r.ec != std::errc() || r.ptr == end)
                    return;
                if (std::from_chars(r.ptr + 1, end, seq).ec != std::errc() || talker < 0 || talker >= talkers)
                    return;
                delivered.fetch_add(1, std::memory_order_relaxed);
                auto& slot = counts[static_cast<std::size_t>(talker * ring + seq % ring)];
                if (slot.fetch_add(1, std::memory_order_acq_rel) + 1 == receivers) {
                    slot.store(0, std::memory_order_relaxed);
                    auto& d = done[static_cast<std::size_t>(talker)];
                    int current = d.load(std::memory_order_relaxed);
                    while (current < seq + 1 &&
                           !d.compare_exchange_weak(current, seq + 1, std::memory_order_release)) {
                    }
                }
            });

        std::vector<int> sent(static_cast<std::size_t>(talkers), 0);
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::seconds(options_.timeout_s);
        std::string batch;
        bool finished = false;
        while (Clock::now() < deadline) {
            bool all_done = true;
            bool progress = false;
            for (int t = 0; t < talkers; ++t) {
                const int completed = done[static_cast<std::size_t>(t)].load(std::memory_order_acquire);
                all_done = all_done && completed == lines;
                int& s = sent[static_cast<std::size_t>(t)];
                batch.clear();
                while (s < lines && s - completed < window) {
                    batch += "PRIVMSG #bench :" + std::to_string(t) + " " + std::to_string(s) + "\r\n";
                    ++s;
                }
                if (!batch.empty()) {
                    progress = true;
                    (*conns)[static_cast<std::size_t>(t)]->send(batch);
                }
            }
            if (all_done) {
                finished = true;
                break;
            }
            if (!progress)
                std::this_thread::yield();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        f.expected = static_cast<long long>(talkers) * lines * receivers;
        std::this_thread::sleep_for(200ms);
        f.delivered = delivered.load();
        f.lines_per_s = f.delivered / elapsed;
        guard.reset();
        if (!finished)
            f.problem = "throughput: " + std::to_string(f.expected - f.delivered) + " lines never arrived";
        close_all();
        wait_until_idle(target_.pid);
    }

    void latency(Figures& f) {
        int failed = 0;
        auto conns = register_many("l", options_.latency_members, failed);
        if (!conns || failed || !join_all(*conns, "#lat")) {
            f.problem = "latency members could not join";
            return;
        }
        settle(*conns);
        const int lines = options_.latency_lines;
        std::vector<std::atomic<long long>> sent_at(static_cast<std::size_t>(lines));
        std::mutex samples_lock;
        std::vector<double> samples;
        std::atomic<long long> received{0};
        const auto epoch = Clock::now();
        auto guard = install(*conns, [&](Conn&, std::string_view line) {
                static constexpr std::string_view MARK = " PRIVMSG #lat :";
                const auto at = line.find(MARK);
                if (at == std::string_view::npos)
                    return;
                int seq = 0;
                const char* p = line.data() + at + MARK.size();
                if (std::from_chars(p, line.data() + line.size(), seq).ec != std::errc() || seq < 0 || seq >= lines)
                    return;
                const long long now = (Clock::now() - epoch).count();
                const long long then = sent_at[static_cast<std::size_t>(seq)].load(std::memory_order_acquire);
                std::lock_guard guard(samples_lock);
                samples.push_back((now - then) / 1e6);
                received.fetch_add(1);
            }, 1);
        auto& talker = *(*conns)[0];
        auto next = Clock::now();
        for (int s = 0; s < lines; ++s) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(options_.latency_gap_us);
            sent_at[static_cast<std::size_t>(s)].store((Clock::now() - epoch).count(), std::memory_order_release);
            talker.send("PRIVMSG #lat :" + std::to_string(s) + "\r\n");
        }
        const long long expected = static_cast<long long>(lines) * (options_.latency_members - 1);
        wait_for([&] { return received.load() == expected; }, 10s);
        guard.reset();
        std::lock_guard samples_guard(samples_lock);
        f.latency_lost = expected - static_cast<long long>(samples.size());
        if (!samples.empty()) {
            std::sort(samples.begin(), samples.end());
            f.p50_ms = samples[samples.size() / 2];
            f.p99_ms = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        }
        close_all();
    }

    Options options_;
    Target target_;
    Loops loops_;
    std::vector<std::shared_ptr<Conn>> all_;
};

std::optional<Target> parse_target(std::string_view text) {
    // NAME=PORT:PID
    const auto eq = text.find('=');
    const auto colon = text.find(':', eq == std::string_view::npos ? 0 : eq);
    if (eq == std::string_view::npos || colon == std::string_view::npos)
        return std::nullopt;
    Target t;
    t.name = std::string(text.substr(0, eq));
    auto port = text.substr(eq + 1, colon - eq - 1);
    auto pid = text.substr(colon + 1);
    if (std::from_chars(port.data(), port.data() + port.size(), t.port).ec != std::errc() ||
        std::from_chars(pid.data(), pid.data() + pid.size(), t.pid).ec != std::errc())
        return std::nullopt;
    return t;
}

std::string human(double v) {
    char text[32];
    if (v >= 1e6)
        std::snprintf(text, sizeof text, "%.2fM", v / 1e6);
    else if (v >= 1e3)
        std::snprintf(text, sizeof text, "%.1fk", v / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<Target> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](int& out) {
            if (!value || std::from_chars(value, value + std::strlen(value), out).ec != std::errc()) {
                std::fprintf(stderr, "%s needs a number\n", argv[i]);
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--target" && value) {
            auto t = parse_target(value);
            if (!t) {
                std::fprintf(stderr, "--target NAME=PORT:PID\n");
                return 2;
            }
            targets.push_back(*t);
            ++i;
        } else if (arg == "--connections") number(options.connections);
        else if (arg == "--at-once") number(options.at_once);
        else if (arg == "--members") number(options.members);
        else if (arg == "--talkers") number(options.talkers);
        else if (arg == "--lines") number(options.lines);
        else if (arg == "--window") number(options.window);
        else if (arg == "--latency-members") number(options.latency_members);
        else if (arg == "--latency-lines") number(options.latency_lines);
        else if (arg == "--latency-gap-us") number(options.latency_gap_us);
        else if (arg == "--threads") number(options.threads);
        else if (arg == "--timeout-s") number(options.timeout_s);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (targets.empty() || options.members < 2 || options.talkers < 1 || options.talkers > options.members ||
        options.latency_members < 2 || options.window < 1) {
        std::fprintf(stderr, "usage: server_load --target NAME=PORT:PID [--target ...] [options]\n");
        return 2;
    }
    raise_open_file_limit();

    std::vector<Figures> results;
    for (const auto& t : targets) {
        std::fprintf(stderr, "running against %s (port %u, pid %d)...\n", t.name.c_str(), t.port, t.pid);
        Bench bench(options, t);
        results.push_back(bench.run());
    }

    std::printf("%-44s", "");
    for (const auto& t : targets)
        std::printf("%16s", t.name.c_str());
    std::printf("\n");
    auto row = [&](const char* label, auto cell) {
        std::printf("%-44s", label);
        for (const auto& f : results)
            std::printf("%16s", cell(f).c_str());
        std::printf("\n");
    };
    char label[128];
    std::snprintf(label, sizeof label, "register %d connections, %d at once (s)", options.connections, options.at_once);
    row(label, [](const Figures& f) {
        char s[32];
        std::snprintf(s, sizeof s, "%.3f", f.register_s);
        return std::string(s);
    });
    row("server memory per idle connection (bytes)", [](const Figures& f) {
        char s[32];
        std::snprintf(s, sizeof s, "%.0f", f.bytes_per_connection);
        return std::string(s);
    });
    std::snprintf(label, sizeof label, "delivered lines/s, %d members, %d talking", options.members, options.talkers);
    row(label, [](const Figures& f) { return human(f.lines_per_s); });
    row("lines lost (expected - delivered)", [](const Figures& f) { return std::to_string(f.expected - f.delivered); });
    std::snprintf(label, sizeof label, "latency p50 / p99, %d members (ms)", options.latency_members);
    row(label, [](const Figures& f) {
        char s[48];
        std::snprintf(s, sizeof s, "%.3f / %.3f", f.p50_ms, f.p99_ms);
        return std::string(s);
    });
    row("latency lines lost", [](const Figures& f) { return std::to_string(f.latency_lost); });
    bool problems = false;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (!results[i].problem.empty()) {
            std::printf("%s: %s\n", targets[i].name.c_str(), results[i].problem.c_str());
            problems = true;
        }
    if (results.size() >= 2) {
        const Figures& a = results[0];
        const Figures& b = results[1];
        std::printf("\n%s vs %s: throughput %.2fx, registration %.2fx as fast, memory %.2fx\n", targets[0].name.c_str(),
                    targets[1].name.c_str(), b.lines_per_s > 0 ? a.lines_per_s / b.lines_per_s : 0.0,
                    a.register_s > 0 ? b.register_s / a.register_s : 0.0,
                    b.bytes_per_connection > 0 ? a.bytes_per_connection / b.bytes_per_connection : 0.0);
    }
    return problems ? 1 : 0;
}
