// Load generator for IRC servers on loopback. It runs the same phases against
// every target given, one target at a time, and prints the figures side by
// side:
// - register: how fast thousands of connections register, and what each one
//   costs the server in memory once idle;
// - reglat: the time from connect to the welcome of each of 1,000
//   registrations, 10 under way at a time;
// - fanout: delivered lines/s in one or more scenarios of channels x members
//   with some members talking, and the server's CPU time (user + system, from
//   /proc) per delivered line;
// - paced: the same CPU figure when talkers send a steady 20 lines/s each;
// - latency: delivery latency at light load.
//
//   server_load --target snakko=17433:PID --target inspircd=17434:PID[:PHASES] [options]
//
// PHASES (comma-separated, default all) limits what runs against that target.
// Options (defaults in brackets): --connections [5000] --at-once [500]
// --reglat-count [1000] --reglat-at-once [10]
// --fanout CHANNELSxMEMBERS:TALKERS, repeatable [1x1000:10 1x100:10 100x5:1]
// --deliveries [20000000] (per fan-out scenario) --in-flight [200]
// --paced-members [100] --paced-talkers [10] --paced-rate [20] --paced-s [10]
// --latency-members [10] --latency-lines [2000] --latency-gap-us [1000]
// --threads [4] --timeout-s [120]
//
// Nothing is lost on purpose: the talkers of a channel keep at most
// --in-flight of their lines undelivered between them, so a receiver never
// has more than that queued, below the 256 lines a server queue may hold.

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
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// CHANNELS channels of MEMBERS members each, TALKERS of them talking in each.
struct FanoutSpec {
    // The talkers are counted among the members, so a line from one of them is expected at members
    // - 1 receivers. parse_fanout() enforces at least two members and no more talkers than
    // members.
    int channels = 1;
    int members = 1000;
    int talkers = 10;
};

struct Options {
    int connections = 5000;
    int at_once = 500;
    int reglat_count = 1000;
    int reglat_at_once = 10;
    // Left empty here on purpose: main() fills in its three standard scenarios if the command line
    // names none, so a given --fanout replaces them instead of adding to them.
    std::vector<FanoutSpec> fanouts;
    long long deliveries = 20'000'000;
    // This is shared by the talkers of one channel: with 10 talkers, 200 gives each a window of 20
    // lines.
    int in_flight = 200;
    int paced_members = 100;
    int paced_talkers = 10;
    int paced_rate = 20;
    int paced_s = 10;
    int latency_members = 10;
    int latency_lines = 2000;
    int latency_gap_us = 1000;
    int threads = 4;
    // Applied separately to each group of registrations and to the sending loop of each fan-out
    // scenario, not to the run as a whole.
    int timeout_s = 120;
};

// parse_target() refuses a phase name that is not in this list, and the strings must match those
// Bench::run() asks about.
const std::vector<std::string> PHASES = {"register", "reglat", "fanout", "paced", "latency"};

struct Target {
    std::string name;
    unsigned short port = 0;
    // The process whose /proc entries supply the memory and CPU figures. The port decides where
    // the load goes, so the two must belong to the same server.
    int pid = 0;
    std::vector<std::string> phases;  // empty: all

    bool runs(std::string_view phase) const {
        return phases.empty() || std::find(phases.begin(), phases.end(), phase) != phases.end();
    }
};

// What one stretch of load delivered and what the server spent on it.
struct Delivery {
    // Stays false if the stretch was not reached; the table then shows "-" instead of zeros.
    bool ran = false;
    double lines_per_s = 0;
    long long expected = 0;
    long long delivered = 0;
    double cpu_s = 0;      // server user + system time
    double elapsed_s = 0;  // wall time of the stretch

    double cpu_us_per_line() const { return delivered > 0 ? cpu_s * 1e6 / delivered : 0; }
    // Can exceed 1 for a server with several threads: 15 s of CPU time in 10 s of wall time is 1.5
    // cores.
    double cores_busy() const { return elapsed_s > 0 ? cpu_s / elapsed_s : 0; }
};

struct Percentiles {
    bool ran = false;
    double p50_ms = 0;
    double p99_ms = 0;
    long long lost = 0;
};

// Everything one target's run produces. Bench fills it phase by phase and main() prints it, so
// figures gathered before a failure still appear in the table.
struct Figures {
    bool registered = false;
    double register_s = 0;
    int register_failed = 0;
    double bytes_per_connection = 0;
    Percentiles reglat;
    // Entries follow the order of Options::fanouts, and main() matches the two by index. A
    // scenario that fails before its measurement adds no entry, but it also sets the problem, so
    // no later one can take its place.
    std::vector<Delivery> fanouts;
    Delivery paced;
    Percentiles latency;
    // Empty means success. Once set, Bench::run() skips the remaining phases for this target and
    // main() exits with 1.
    std::string problem;
};

// Takes its own copy of the samples because it sorts them. With 1,000 samples the values at index
// 500 and 990 are reported; with none, both percentiles stay 0 and the whole expected count is
// reported as lost.
Percentiles percentiles(std::vector<double> samples, long long expected) {
    Percentiles p;
    p.ran = true;
    p.lost = expected - static_cast<long long>(samples.size());
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        p.p50_ms = samples[samples.size() / 2];
        p.p99_ms = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    return p;
}

// Reads the first word of each line and skips the rest until the VmRSS line turns up. The result
// is -1 if the process has no status file or the file has no such line.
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

// User + system time of the whole process (every thread), in clock ticks.
long cpu_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so counting fields is only reliable after the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping the parenthesis and the space behind it makes field 3, the process state, the first
    // word the stream delivers.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    fields >> utime >> stime;
    return utime + stime;
}

// The tick rate is asked from the system: at 100 ticks a second, 250 ticks are 2.5 s. CPU times
// finer than one tick cannot be seen, which is why stretches need to be long.
double ticks_to_s(long ticks) { return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// Measures one stretch of load: wall time and the server's CPU time.
class Stretch {
public:
    // Create it directly before the load starts, since construction takes the first readings. The
    // CPU reading comes before the clock here and after it in finish(), so the CPU span encloses
    // the wall-time span.
    explicit Stretch(int pid) : pid_(pid), ticks_(cpu_ticks(pid)), start_(Clock::now()) {}

    Delivery finish(long long expected, long long delivered) const {
        Delivery d;
        d.ran = true;
        d.elapsed_s = std::chrono::duration<double>(Clock::now() - start_).count();
        d.cpu_s = ticks_to_s(cpu_ticks(pid_) - ticks_);
        d.expected = expected;
        d.delivered = delivered;
        d.lines_per_s = d.elapsed_s > 0 ? delivered / d.elapsed_s : 0;
        return d;
    }

private:
    int pid_;
    long ticks_;
    Clock::time_point start_;
};

// Waits (bounded) until the server has stopped working on what the previous
// phase left behind, such as thousands of departing users, so each phase
// starts from a quiet server.
void wait_until_idle(int pid) {
    // Samples every 100 ms and wants three samples in a row with at most one tick of CPU time
    // each; a busier one starts the count again. A quiet server therefore costs about 0.3 s, and a
    // busy one is given up on after about 15 s.
    long last = cpu_ticks(pid);
    int quiet = 0;
    for (int i = 0; i < 150 && quiet < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        const long now = cpu_ticks(pid);
        quiet = now - last <= 1 ? quiet + 1 : 0;
        last = now;
    }
}

// Every connection takes a file descriptor, and the usual soft limit is far below thousands. A
// process may raise its soft limit up to the hard one without privileges; if the call fails, the
// old limit stays.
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
    // The contexts are all built before the first thread starts, so the vector no longer changes
    // while threads run. Each guard has to exist before its thread: poll() on a context without
    // outstanding work stops it, and the thread would end before the first connection.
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
    // stop() is what ends the polling loops, and the joins must come before the members are
    // destroyed, because each thread uses a raw pointer to its context. Coroutines still suspended
    // are destroyed along with their context.
    ~Loops() {
        guards_.clear();
        for (auto& io : contexts_)
            io->stop();
        for (auto& t : threads_)
            t.join();
    }
    // Any index is accepted and wraps around: with 4 loops, index 10 lands on loop 2.
    asio::io_context& at(std::size_t i) { return *contexts_[i % contexts_.size()]; }

    // Returns once every handler that was running on any loop has finished.
    void quiesce() {
        // Each loop has a single thread, so the posted handler can run only after the one in
        // progress has returned. The counter lives on this stack, hence the wait for all of them.
        // Calling this from a loop's own thread would wait forever, as that thread could not run
        // its handler.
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
    // The text points into the connection's read buffer and is valid during the call only; copy
    // what must last. One handler serves connections on several loops, so calls can overlap and
    // shared state needs atomics or a lock.
    virtual void line(Conn& conn, std::string_view text) = 0;
    virtual ~LineHandler() = default;
};
// Told the outcome of a registration once per connection: true at the welcome, false if the
// connect fails or the connection ends before it. run_conn() makes the call on the connection's
// loop thread.
struct RegisterHandler {
    virtual void registered(Conn& conn, bool ok) = 0;
    virtual ~RegisterHandler() = default;
};

// One client connection. run_conn() does the connecting and reading on the socket's loop, while
// the main thread writes through send() and swaps the handlers, which is why those pointers and
// flags are atomic. The coroutine holds a shared_ptr, so the object outlives its removal from
// Bench.
struct Conn {
    Conn(asio::io_context& io, std::string nick) : socket(io), nick(std::move(nick)) {}

    // Any thread may write; a blocking send under a small lock.
    bool send(std::string_view bytes) {
        // The main thread sends JOIN and PRIVMSG while the loop thread may be answering a PING.
        // The lock is held until all bytes are out, so a partial write cannot let another line in
        // between.
        std::lock_guard guard(write_lock);
        const int fd = socket.native_handle();
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole tool.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // The socket is non-blocking because asio uses it for asynchronous work, so a full
                // send buffer shows as EAGAIN. Waiting for room in slices of 100 ms and trying
                // again gives the caller a blocking send.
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
    Clock::time_point started;  // when the connect began
    std::atomic<bool> registered{false};
    std::atomic<bool> closed{false};
    // Called on the connection's own thread for every line but PING.
    std::atomic<LineHandler*> on_line{nullptr};
    std::atomic<RegisterHandler*> on_registered{nullptr};

    // Without an installed handler the outcome is dropped. The pointer is loaded once, so a
    // removal between the test and the call cannot make it null here; quiesce() covers the
    // lifetime of the handler itself.
    void report_registered(bool ok) {
        if (auto* h = on_registered.load(std::memory_order_acquire))
            h->registered(*this, ok);
    }
    void report_line(std::string_view text) {
        if (auto* h = on_line.load(std::memory_order_acquire))
            h->line(*this, text);
    }
};

// Skips a leading source, so ":srv 001 anna :Hi" gives "001" and "PING :x" gives "PING". A line
// that is nothing but a source gives an empty command, which matches none of the comparisons.
std::string_view command_of(std::string_view line) {
    if (!line.empty() && line[0] == ':') {
        const auto space = line.find(' ');
        if (space == std::string_view::npos)
            return {};
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

// The text of a channel PRIVMSG, or nothing.
std::optional<std::string_view> channel_text(std::string_view line) {
    // The mark ends in #, so messages to a nick do not count. From ":a!u@h PRIVMSG #f0 :3 17" the
    // result is "3 17"; the search for the colon starts behind the mark, so colons in the source
    // do no harm.
    static constexpr std::string_view MARK = " PRIVMSG #";
    const auto at = line.find(MARK);
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto colon = line.find(" :", at + MARK.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    return line.substr(colon + 2);
}

// Drives one connection from connect to end. It takes the shared_ptr by value, and the coroutine
// frame keeps that copy, so the connection stays alive for as long as it is being read.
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
    // Counts the bytes in the buffer that are not yet processed. Each read appends behind them, so
    // a line split over several reads is completed in place.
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
            // The line end is normally CR LF; a bare LF is accepted as well.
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
                // Set before the report, so that the end of the connection later does not count as
                // a failed registration.
                conn->registered = true;
                conn->report_registered(true);
                continue;
            }
            if (command == "ERROR")
                break;
            conn->report_line(line);
        }
        // Moves the unfinished line to the front to make room for the next read: with 100 bytes
        // held and 80 used up, 20 move and become the new content. The areas may overlap, which
        // memmove allows.
        std::memmove(buffer.data(), buffer.data() + start, have - start);
        have -= start;
        if (have == buffer.size())
            break;  // a line longer than the buffer: not from a server we measure
    }
    // The exchange tells whether the welcome had been seen. If not, the failure is reported,
    // because the registering code waits for one outcome per connection and would otherwise run
    // into its time-out.
    const bool was_registered = conn->registered.exchange(true);
    conn->closed = true;
    if (!was_registered)
        conn->report_registered(false);
}

// Waits, bounded, until `done` holds.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left. It is tested about once a millisecond on the calling thread and therefore has to
    // read atomics or other shared data properly.
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using Conns = std::vector<std::shared_ptr<Conn>>;

// Runs the phases against one target. The main thread starts registrations, sends the lines and
// waits, while the loop threads read and count through installed handlers. Each phase makes its
// own connections and closes them at its end, so phases share nothing but the loops and the list
// of connections to close.
class Bench {
public:
    Bench(const Options& options, const Target& target) : options_(options), target_(target), loops_(options.threads) {}

    ~Bench() { close_all(); }

    // The phases run in a fixed order, whatever order the target names them in. After the first
    // problem the rest are skipped, since a server in trouble would give figures that cannot be
    // compared.
    Figures run() {
        Figures f;
        if (target_.runs("register"))
            registration(f);
        if (f.problem.empty() && target_.runs("reglat"))
            registration_latency(f);
        if (target_.runs("fanout"))
            for (const FanoutSpec& spec : options_.fanouts)
                if (f.problem.empty())
                    fanout(f, spec);
        if (f.problem.empty() && target_.runs("paced"))
            paced(f);
        if (f.problem.empty() && target_.runs("latency"))
            latency(f);
        return f;
    }

private:
    struct Registered {
        std::optional<Conns> conns;  // nothing on time-out
        // Failures are separate from a time-out: a group can be complete and still contain
        // connections that failed, so callers needing every member must check both.
        int failed = 0;
        std::vector<double> ms;      // connect to welcome, of each success
    };

    // Registers `count` connections named prefix + index with at most
    // `at_once` registrations under way.
    Registered register_many(const std::string& prefix, int count, int at_once) {
        // Keeps the number under way constant by starting the next connection whenever one
        // finishes, whether it succeeded or not. A failed index is counted and not tried again.
        // registered() runs on the loop threads, so the lists are locked and the counters atomic.
        struct Registrar : RegisterHandler {
            Registrar(Bench& b, std::string p, int n) : bench(b), prefix(std::move(p)), count(n), conns(n) {}
            void registered(Conn& conn, bool ok) override {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - conn.started).count();
                if (ok) {
                    std::lock_guard guard(lock);
                    times.push_back(ms);
                } else {
                    failures.fetch_add(1);
                }
                // The next launch comes before the finished count goes up. Once the count is
                // complete, no handler has a launch left to make, and the waiting thread can go on
                // to collect the results.
                launch();
                finished.fetch_add(1);
            }
            void launch() {
                // Claims an index atomically, so two loops finishing together cannot start the
                // same connection. Towards the end the claimed numbers pass the count and the
                // calls do nothing.
                const int i = next.fetch_add(1);
                if (i >= count)
                    return;
                auto& io = bench.loops_.at(static_cast<std::size_t>(i));
                auto conn = std::make_shared<Conn>(io, prefix + std::to_string(i));
                // Set before the coroutine is spawned, so that even an immediate connect failure
                // finds its handler.
                conn->on_registered = this;
                {
                    std::lock_guard guard(lock);
                    // After a time-out the main thread sets this flag under the same lock that it
                    // copies the list under. A launch is therefore either in the copy and gets
                    // closed, or does not start at all; no connection is left pointing at a
                    // registrar that is gone.
                    if (stopped)
                        return;
                    conns[static_cast<std::size_t>(i)] = conn;
                }
                // Taken after the lock, so waiting for it does not count as registration time.
                conn->started = Clock::now();
                asio::co_spawn(io, run_conn(conn, bench.target_.port), asio::detached);
            }
            Bench& bench;
            std::string prefix;
            int count;
            std::mutex lock;
            bool stopped = false;
            Conns conns;
            std::vector<double> times;
            std::atomic<int> next{0};
            std::atomic<int> finished{0};
            std::atomic<int> failures{0};
        };
        Registrar registrar(*this, prefix, count);
        for (int i = 0; i < std::min(at_once, count); ++i)
            registrar.launch();
        // The limit covers the whole group, not each connection.
        const bool ok =
            wait_for([&] { return registrar.finished.load() == count; }, std::chrono::seconds(options_.timeout_s));
        Registered result;
        result.failed = registrar.failures.load();
        Conns conns;
        {
            std::lock_guard guard(registrar.lock);
            registrar.stopped = true;
            conns = registrar.conns;
            result.ms = registrar.times;
        }
        // Slots can be null if time ran out before their index was launched. Handlers are removed
        // first and quiesce() follows, because a loop may still be inside registered() and the
        // registrar is about to leave the stack.
        for (auto& c : conns)
            if (c)
                c->on_registered = nullptr;
        loops_.quiesce();
        // Done on a time-out too, so that close_all() also closes the connections of an incomplete
        // group.
        all_.insert(all_.end(), conns.begin(), conns.end());
        if (ok)
            result.conns = std::move(conns);
        return result;
    }

    template <class F>
    struct FunctionHandler : LineHandler {
        // Wraps a lambda of any type behind the virtual call. One copy is shared by all the
        // connections it is installed on, so the lambda runs on several threads at once.
        explicit FunctionHandler(F f) : f(std::move(f)) {}
        void line(Conn& conn, std::string_view text) override { f(conn, text); }
        F f;
    };

    // Installs `handler` on `conns`; removed by the returned guard.
    template <class F>
    auto install(const Conns& conns, F f, std::size_t first = 0) {
        auto handler = std::make_unique<FunctionHandler<F>>(std::move(f));
        // Connections before `first` get no handler and their lines are dropped; latency() uses
        // this to leave out its talker.
        for (std::size_t i = first; i < conns.size(); ++i)
            conns[i]->on_line = handler.get();
        struct Guard {
            Guard(Loops& l, const Conns& c, std::unique_ptr<LineHandler> h)
                : loops(l), conns(c), handler(std::move(h)) {}
            // The pointers are cleared first, then quiesce() waits for calls that had already
            // loaded them, and only then is the handler freed. In another order a loop could call
            // into freed memory. The list is held by reference, so it must outlive the guard.
            ~Guard() {
                for (auto& c : conns)
                    c->on_line = nullptr;
                loops.quiesce();
            }
            Loops& loops;
            const Conns& conns;
            std::unique_ptr<LineHandler> handler;
        };
        return std::make_unique<Guard>(loops_, conns, std::move(handler));
    }

    void close_all() {
        for (auto& c : all_) {
            if (!c)
                continue;
            // A socket may not be used from two threads at once, so the closing is posted to the
            // loop that reads from it; the captured shared_ptr keeps it alive until then. The
            // pending read then fails and run_conn() ends. This function does not wait for that.
            asio::post(c->socket.get_executor(), [c] {
                boost::system::error_code ec;
                c->socket.close(ec);
            });
        }
        all_.clear();
    }

    // Connection i joins channel_of(i), a wave at a time so no member's queue
    // overflows with the JOIN lines of the others.
    bool join_all(const Conns& conns, const std::function<std::string(std::size_t)>& channel_of) {
        // Declared before the guard, so it is destroyed after it. The handler writes to it until
        // the guard has gone.
        std::atomic<int> joined{0};
        // Only the joiner itself gets the end of the member list.
        auto guard = install(conns, [&joined](Conn&, std::string_view line) {
            if (command_of(line) == "366")
                joined.fetch_add(1);
        });
        constexpr int WAVE = 50;
        for (std::size_t first = 0; first < conns.size(); first += WAVE) {
            const std::size_t last = std::min(conns.size(), first + WAVE);
            for (std::size_t i = first; i < last; ++i)
                conns[i]->send("JOIN " + channel_of(i) + "\r\n");
            // The count runs across waves, so 120 connections wait for 50, then 100, then 120.
            // Each wave has its own 20 s, and one that misses them fails the whole join.
            if (!wait_for([&] { return joined.load() == static_cast<int>(last); }, 20s))
                return false;
        }
        return true;
    }

    // Lets every line still on its way arrive before the next phase counts.
    void settle(const Conns& conns) {
        std::atomic<long long> seen{0};
        auto guard = install(conns, [&seen](Conn&, std::string_view) { seen.fetch_add(1, std::memory_order_relaxed); });
        long long before = -1;
        // Stops after a 200 ms round in which no line arrived, or after 100 rounds, about 20 s.
        // Starting from -1 makes sure that at least one round is waited even if nothing has been
        // seen yet.
        for (int i = 0; i < 100 && seen.load() != before; ++i) {
            before = seen.load();
            std::this_thread::sleep_for(200ms);
        }
    }

    // Members registered and joined; nothing when that failed (`f.problem` says why).
    std::optional<Conns> members(Figures& f, const std::string& prefix, int count,
                                 const std::function<std::string(std::size_t)>& channel_of) {
        auto group = register_many(prefix, count, options_.at_once);
        // A single failed registration is enough to give up: the expected deliveries are computed
        // from the full member count, and a missing receiver would look like lost lines.
        if (!group.conns || group.failed) {
            f.problem = prefix + ": members could not register";
            return std::nullopt;
        }
        if (!join_all(*group.conns, channel_of)) {
            f.problem = prefix + ": members could not join";
            return std::nullopt;
        }
        settle(*group.conns);
        // The server may still be busy with the joins after the last line has arrived; that CPU
        // time must not fall into the stretch measured next.
        wait_until_idle(target_.pid);
        return group.conns;
    }

    void registration(Figures& f) {
        wait_until_idle(target_.pid);
        // Read while the server is quiet and again once it has settled with all connections open,
        // so the difference is the cost of holding them idle.
        const long before = read_rss_kib(target_.pid);
        const auto start = Clock::now();
        auto group = register_many("u", options_.connections, options_.at_once);
        f.registered = true;
        f.register_s = std::chrono::duration<double>(Clock::now() - start).count();
        f.register_failed = group.failed;
        if (!group.conns) {
            f.problem = "registration timed out";
            return;
        }
        wait_until_idle(target_.pid);
        const long after = read_rss_kib(target_.pid);
        // Growth divided by the connections asked for: 51,200 KiB more for 5,000 connections is
        // about 10,486 bytes each.
        f.bytes_per_connection = (after - before) * 1024.0 / options_.connections;
        close_all();
        wait_until_idle(target_.pid);
        // Set last, after the figures are stored and the server is quiet again: the table still
        // shows them, but the later phases do not run.
        if (group.failed)
            f.problem = std::to_string(group.failed) + " registrations failed";
    }

    void registration_latency(Figures& f) {
        auto group = register_many("r", options_.reglat_count, options_.reglat_at_once);
        // Done before looking for a time-out, so the samples collected so far are reported in that
        // case too. Registrations that failed have no sample.
        f.reglat = percentiles(std::move(group.ms), options_.reglat_count);
        close_all();
        wait_until_idle(target_.pid);
        if (!group.conns)
            f.problem = "registration latency: timed out";
    }

    // Every talker of a channel keeps at most its share of --in-flight lines
    // undelivered; lines are "PRIVMSG #fC :TALKER SEQ".
    void fanout(Figures& f, const FanoutSpec& spec) {
        // Connections are numbered through all channels, and dividing by the channel size gives
        // the channel: with 5 members each, connection 7 joins #f1.
        const int total = spec.channels * spec.members;
        auto conns = members(f, "f", total, [&](std::size_t i) {
            return "#f" + std::to_string(i / static_cast<std::size_t>(spec.members));
        });
        if (!conns)
            return;

        const int talkers = spec.channels * spec.talkers;
        // A server does not send a channel line back to its sender, so a line is complete at
        // members - 1 receipts.
        const int receivers = spec.members - 1;
        // Rounded down but at least 1, since a window of 0 would never let a line go out.
        const int window = std::max(1, options_.in_flight / spec.talkers);
        // Splits the wanted deliveries evenly: 20,000,000 over 10 talkers and 999 receivers is
        // 2,002 lines each, or 19,999,980 deliveries in total.
        const long long per_talker = std::max<long long>(1, options_.deliveries / (static_cast<long long>(talkers) * receivers));
        // Receipts are counted per line in a small ring instead of one counter for every line
        // sent. Lines share a slot only if they are a whole ring apart, 42 for a window of 20,
        // which is well beyond what a talker may have under way.
        const int ring = 2 * window + 2;
        std::vector<std::atomic<int>> counts(static_cast<std::size_t>(talkers) * ring);
        std::vector<std::atomic<long long>> done(static_cast<std::size_t>(talkers));
        std::atomic<long long> delivered{0};
        auto guard = install(*conns, [&](Conn&, std::string_view line) {
            const auto text = channel_text(line);
            if (!text)
                return;
            const char* p = text->data();
            const char* end = p + text->size();
            int talker = 0;
            long long seq = 0;
            auto r = std::from_chars(p, end, talker);
            if (r.ec != std::errc() || r.ptr == end)
                return;
            // The numbers come back from the server and are used as indexes, so a line that does
            // not parse or names an unknown talker is ignored.
            if (std::from_chars(r.ptr + 1, end, seq).ec != std::errc() || talker < 0 || talker >= talkers)
                return;
            delivered.fetch_add(1, std::memory_order_relaxed);
            auto& slot = counts[static_cast<std::size_t>(talker) * ring + static_cast<std::size_t>(seq % ring)];
            // Just one receiver sees the count reach the full number. It clears the slot for the
            // line that will use it next and then moves the talker's progress forward, which opens
            // the window.
            if (slot.fetch_add(1, std::memory_order_acq_rel) + 1 == receivers) {
                slot.store(0, std::memory_order_relaxed);
                auto& d = done[static_cast<std::size_t>(talker)];
                long long current = d.load(std::memory_order_relaxed);
                // Raises the value to seq + 1 but never lowers it, as two lines of one talker can
                // be completed on different loops at the same time. A failed exchange reloads
                // `current`, and the loop ends if another thread is already further.
                while (current < seq + 1 && !d.compare_exchange_weak(current, seq + 1, std::memory_order_release)) {
                }
            }
        });

        // Talker k of channel c is member c * members + k.
        std::vector<Conn*> speaking;
        std::vector<std::string> prefixes;
        for (int c = 0; c < spec.channels; ++c)
            for (int k = 0; k < spec.talkers; ++k) {
                speaking.push_back((*conns)[static_cast<std::size_t>(c * spec.members + k)].get());
                // The number in the text runs over all channels, matching the index into `done`
                // and `sent`: with one talker per channel, channel 2 sends "PRIVMSG #f2 :2 "
                // followed by the sequence number.
                prefixes.push_back("PRIVMSG #f" + std::to_string(c) + " :" + std::to_string(speaking.size() - 1) + " ");
            }
        // Touched by the main thread alone, so it needs no atomics.
        std::vector<long long> sent(static_cast<std::size_t>(talkers), 0);
        const Stretch stretch(target_.pid);
        const auto deadline = Clock::now() + std::chrono::seconds(options_.timeout_s);
        std::string batch;
        bool finished = false;
        while (Clock::now() < deadline) {
            bool all_done = true;
            bool progress = false;
            for (std::size_t t = 0; t < speaking.size(); ++t) {
                const long long completed = done[t].load(std::memory_order_acquire);
                all_done = all_done && completed == per_talker;
                long long& s = sent[t];
                batch.clear();
                while (s < per_talker && s - completed < window) {
                    batch += prefixes[t];
                    batch += std::to_string(s);
                    batch += "\r\n";
                    ++s;
                }
                if (!batch.empty()) {
                    progress = true;
                    speaking[t]->send(batch);
                }
            }
            if (all_done) {
                finished = true;
                break;
            }
            // Every window is full, so there is nothing to do until receivers catch up. Yielding
            // instead of sleeping lets the next lines go out as soon as there is room.
            if (!progress)
                std::this_thread::yield();
        }
        const long long expected = static_cast<long long>(talkers) * per_talker * receivers;
        // Measured before the handler is removed and the connections are closed, so that the cost
        // of departing users stays out of the figures.
        f.fanouts.push_back(stretch.finish(expected, delivered.load()));
        // The handler refers to locals of this function and must be gone before they are. It also
        // makes the delivered count final for the message below.
        guard.reset();
        if (!finished)
            f.problem = "fan-out: " + std::to_string(expected - delivered.load()) + " lines never arrived";
        close_all();
        wait_until_idle(target_.pid);
    }

    // Talkers send in turn at a steady pace, each --paced-rate lines a second.
    void paced(Figures& f) {
        auto conns = members(f, "p", options_.paced_members, [](std::size_t) { return std::string("#paced"); });
        if (!conns)
            return;
        std::atomic<long long> delivered{0};
        auto guard = install(*conns, [&delivered](Conn&, std::string_view line) {
            if (channel_text(line))
                delivered.fetch_add(1, std::memory_order_relaxed);
        });
        const int talkers = std::min(options_.paced_talkers, options_.paced_members);
        // The gap between lines of all talkers together: 10 talkers at 20 lines a second make 200
        // a second, one every 5 ms. Over 10 s that is 2,000 lines and, with 100 members, 198,000
        // deliveries.
        const auto gap = std::chrono::nanoseconds(1'000'000'000LL / (static_cast<long long>(options_.paced_rate) * talkers));
        const long long lines = static_cast<long long>(options_.paced_rate) * talkers * options_.paced_s;
        const long long expected = lines * (options_.paced_members - 1);
        const Stretch stretch(target_.pid);
        auto next = Clock::now();
        for (long long s = 0; s < lines; ++s) {
            std::this_thread::sleep_until(next);
            // The next time is counted from the plan and not from now, so a late wake-up is made
            // up for and the average rate holds.
            next += gap;
            (*conns)[static_cast<std::size_t>(s % talkers)]->send("PRIVMSG #paced :" + std::to_string(s) + "\r\n");
        }
        // Running out of time is no error here; what is missing appears in the table as lost
        // lines.
        wait_for([&] { return delivered.load() == expected; }, 10s);
        f.paced = stretch.finish(expected, delivered.load());
        guard.reset();
        close_all();
        wait_until_idle(target_.pid);
    }

    void latency(Figures& f) {
        auto conns = members(f, "l", options_.latency_members, [](std::size_t) { return std::string("#lat"); });
        if (!conns)
            return;
        const int lines = options_.latency_lines;
        std::vector<std::atomic<long long>> sent_at(static_cast<std::size_t>(lines));
        std::mutex samples_lock;
        std::vector<double> samples;
        std::atomic<long long> received{0};
        // Send and receive times are both counted from this moment, so each fits into one atomic
        // integer that the loops can read without a lock.
        const auto epoch = Clock::now();
        auto guard = install(*conns, [&](Conn&, std::string_view line) {
                const auto text = channel_text(line);
                if (!text)
                    return;
                int seq = 0;
                if (std::from_chars(text->data(), text->data() + text->size(), seq).ec != std::errc() || seq < 0 ||
                    seq >= lines)
                    return;
                const long long now = (Clock::now() - epoch).count();
                const long long then = sent_at[static_cast<std::size_t>(seq)].load(std::memory_order_acquire);
                std::lock_guard guard(samples_lock);
                // The clock counts nanoseconds, so dividing by a million gives milliseconds.
                samples.push_back((now - then) / 1e6);
                // Counted after the sample is stored, so once the main thread sees the full count,
                // every sample is in the list.
                received.fetch_add(1);
            }, 1);
        auto& talker = *(*conns)[0];
        auto next = Clock::now();
        for (int s = 0; s < lines; ++s) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(options_.latency_gap_us);
            // Stored before the line is sent; a fast receiver could otherwise read the slot while
            // it is still empty and record a wrong latency.
            sent_at[static_cast<std::size_t>(s)].store((Clock::now() - epoch).count(), std::memory_order_release);
            talker.send("PRIVMSG #lat :" + std::to_string(s) + "\r\n");
        }
        const long long expected = static_cast<long long>(lines) * (options_.latency_members - 1);
        wait_for([&] { return received.load() == expected; }, 10s);
        // After this no loop can add samples or touch the local arrays any more.
        guard.reset();
        {
            std::lock_guard samples_guard(samples_lock);
            f.latency = percentiles(samples, expected);
        }
        close_all();
    }

    Options options_;
    Target target_;
    // Declared before the connections so that it is destroyed after them, since a socket needs its
    // io_context until it is gone.
    Loops loops_;
    Conns all_;
};

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part.
// parse_target() relies on this to refuse a stray comma.
std::vector<std::string> split(std::string_view text, char by) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(by);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

template <class T>
bool parse_number(std::string_view text, T& out) {
    // The whole text has to be the number, so "12x" is refused, as is a value too large for the
    // type, such as 70000 for a port. `out` may have been changed even when the result is false.
    return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc() &&
           std::from_chars(text.data(), text.data() + text.size(), out).ptr == text.data() + text.size();
}

std::optional<Target> parse_target(std::string_view text) {
    // NAME=PORT:PID[:PHASE,PHASE...]
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    Target t;
    t.name = std::string(text.substr(0, eq));
    const auto fields = split(text.substr(eq + 1), ':');
    if (fields.size() < 2 || fields.size() > 3 || !parse_number(fields[0], t.port) || !parse_number(fields[1], t.pid))
        return std::nullopt;
    if (fields.size() == 3) {
        // An empty list after the second colon becomes one empty name, which is not a known phase,
        // so the target is refused. Leaving the colon out is the way to ask for all phases.
        t.phases = split(fields[2], ',');
        for (const auto& phase : t.phases)
            if (std::find(PHASES.begin(), PHASES.end(), phase) == PHASES.end())
                return std::nullopt;
    }
    return t;
}

std::optional<FanoutSpec> parse_fanout(std::string_view text) {
    // CHANNELSxMEMBERS:TALKERS
    const auto x = text.find('x');
    const auto colon = text.find(':');
    FanoutSpec spec;
    if (x == std::string_view::npos || colon == std::string_view::npos || colon < x ||
        !parse_number(text.substr(0, x), spec.channels) || !parse_number(text.substr(x + 1, colon - x - 1), spec.members) ||
        !parse_number(text.substr(colon + 1), spec.talkers))
        return std::nullopt;
    // These limits protect fanout(): it divides by the talkers and by members - 1, and picks each
    // channel's talkers from its own members.
    if (spec.channels < 1 || spec.members < 2 || spec.talkers < 1 || spec.talkers > spec.members)
        return std::nullopt;
    return spec;
}

// Keeps large rates short: 1,234,567 becomes "1.23M", 45,600 becomes "45.6k", and values below a
// thousand are rounded to a whole number.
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

std::string fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<Target> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Reads the value for whichever field it is given and steps over it, so the loop goes on
        // with the next option. A missing or malformed value ends the program with status 2.
        auto number = [&](auto& out) {
            if (!value || !parse_number(std::string_view(value), out)) {
                std::fprintf(stderr, "%s needs a number\n", argv[i]);
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--target" && value) {
            auto t = parse_target(value);
            if (!t) {
                std::fprintf(stderr, "--target NAME=PORT:PID[:PHASE,...] (phases: register reglat fanout paced latency)\n");
                return 2;
            }
            targets.push_back(*t);
            ++i;
        } else if (arg == "--fanout" && value) {
            auto spec = parse_fanout(value);
            if (!spec) {
                std::fprintf(stderr, "--fanout CHANNELSxMEMBERS:TALKERS\n");
                return 2;
            }
            options.fanouts.push_back(*spec);
            ++i;
        } else if (arg == "--connections") number(options.connections);
        else if (arg == "--at-once") number(options.at_once);
        else if (arg == "--reglat-count") number(options.reglat_count);
        else if (arg == "--reglat-at-once") number(options.reglat_at_once);
        else if (arg == "--deliveries") number(options.deliveries);
        else if (arg == "--in-flight") number(options.in_flight);
        else if (arg == "--paced-members") number(options.paced_members);
        else if (arg == "--paced-talkers") number(options.paced_talkers);
        else if (arg == "--paced-rate") number(options.paced_rate);
        else if (arg == "--paced-s") number(options.paced_s);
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
    if (options.fanouts.empty())
        options.fanouts = {{1, 1000, 10}, {1, 100, 10}, {100, 5, 1}};
    // Rules out values the phases would divide by or wait on forever: the pacing gap divides by
    // rate and talkers, the loops are picked modulo the thread count, and two members are the
    // least that gives a line a receiver.
    if (targets.empty() || options.latency_members < 2 || options.paced_members < 2 || options.paced_talkers < 1 ||
        options.paced_rate < 1 || options.in_flight < 1 || options.reglat_at_once < 1 || options.threads < 1) {
        std::fprintf(stderr, "usage: server_load --target NAME=PORT:PID[:PHASES] [--target ...] [options]\n");
        return 2;
    }
    raise_open_file_limit();

    std::vector<Figures> results;
    for (const auto& t : targets) {
        std::fprintf(stderr, "running against %s (port %u, pid %d)...\n", t.name.c_str(), t.port, t.pid);
        // Lives for one turn of the loop, so its polling threads are joined before the next target
        // starts and cannot take CPU time from it.
        Bench bench(options, t);
        results.push_back(bench.run());
    }

    std::printf("%-56s", "");
    for (const auto& t : targets)
        std::printf("%18s", t.name.c_str());
    std::printf("\n");
    // A cell is "-" where the phase did not run against that target.
    auto row = [&](const std::string& label, auto ran, auto cell) {
        std::printf("%-56s", label.c_str());
        // The string made by `cell` is a temporary that lasts until printf has returned, so
        // passing its characters is fine.
        for (const auto& f : results)
            std::printf("%18s", ran(f) ? cell(f).c_str() : "-");
        std::printf("\n");
    };
    char label[160];
    std::snprintf(label, sizeof label, "register %d connections, %d at once (s)", options.connections, options.at_once);
    const auto registered = [](const Figures& f) { return f.registered; };
    row(label, registered, [](const Figures& f) { return fixed(f.register_s, 3); });
    row("server memory per idle connection (bytes)", registered,
        [](const Figures& f) { return fixed(f.bytes_per_connection, 0); });
    std::snprintf(label, sizeof label, "registration p50 / p99, %d at once (ms)", options.reglat_at_once);
    row(label, [](const Figures& f) { return f.reglat.ran; },
        [](const Figures& f) { return fixed(f.reglat.p50_ms, 2) + " / " + fixed(f.reglat.p99_ms, 2); });

    // `pick` returns the delivery to print or null if this target did not get that far; `ran`
    // tests this first, so the cell functions may use the pointer unchecked.
    const auto delivery_rows = [&](const std::string& what, auto pick) {
        const auto ran = [&](const Figures& f) { return pick(f) && pick(f)->ran; };
        row(what + ": lines/s", ran, [&](const Figures& f) { return human(pick(f)->lines_per_s); });
        row(what + ": lines lost", ran, [&](const Figures& f) { return std::to_string(pick(f)->expected - pick(f)->delivered); });
        row(what + ": server CPU us/line", ran, [&](const Figures& f) { return fixed(pick(f)->cpu_us_per_line(), 3); });
        row(what + ": server CPUs busy", ran, [&](const Figures& f) { return fixed(pick(f)->cores_busy(), 2); });
    };
    for (std::size_t i = 0; i < options.fanouts.size(); ++i) {
        const FanoutSpec& spec = options.fanouts[i];
        std::snprintf(label, sizeof label, "%dx%d, %d talking", spec.channels, spec.members, spec.talkers);
        delivery_rows(label, [i](const Figures& f) -> const Delivery* {
            return i < f.fanouts.size() ? &f.fanouts[i] : nullptr;
        });
    }
    std::snprintf(label, sizeof label, "paced %d members, %d x %d lines/s", options.paced_members, options.paced_talkers,
                  options.paced_rate);
    delivery_rows(label, [](const Figures& f) -> const Delivery* { return &f.paced; });

    std::snprintf(label, sizeof label, "latency p50 / p99, %d members (ms)", options.latency_members);
    const auto latency_ran = [](const Figures& f) { return f.latency.ran; };
    row(label, latency_ran, [](const Figures& f) { return fixed(f.latency.p50_ms, 3) + " / " + fixed(f.latency.p99_ms, 3); });
    row("latency lines lost", latency_ran, [](const Figures& f) { return std::to_string(f.latency.lost); });

    bool problems = false;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (!results[i].problem.empty()) {
            std::printf("%s: %s\n", targets[i].name.c_str(), results[i].problem.c_str());
            problems = true;
        }
    // Compares the first two targets only, as first divided by second: above 1 means more
    // throughput, but also more CPU time or memory. A zero divisor prints 0.00 or leaves the item
    // out.
    if (results.size() >= 2) {
        const Figures& a = results[0];
        const Figures& b = results[1];
        std::printf("\n%s vs %s:", targets[0].name.c_str(), targets[1].name.c_str());
        for (std::size_t i = 0; i < std::min(a.fanouts.size(), b.fanouts.size()); ++i) {
            const FanoutSpec& spec = options.fanouts[i];
            const Delivery& x = a.fanouts[i];
            const Delivery& y = b.fanouts[i];
            std::printf(" %dx%d throughput %.2fx, CPU/line %.2fx;", spec.channels, spec.members,
                        y.lines_per_s > 0 ? x.lines_per_s / y.lines_per_s : 0.0,
                        y.cpu_us_per_line() > 0 ? x.cpu_us_per_line() / y.cpu_us_per_line() : 0.0);
        }
        if (a.paced.ran && b.paced.ran && b.paced.cpu_us_per_line() > 0)
            std::printf(" paced CPU/line %.2fx;", a.paced.cpu_us_per_line() / b.paced.cpu_us_per_line());
        if (b.bytes_per_connection > 0)
            std::printf(" memory %.2fx", a.bytes_per_connection / b.bytes_per_connection);
        std::printf("\n");
    }
    // Status 1 means that at least one target had a problem, though the table was printed; 2 is
    // used for a wrong command line.
    return problems ? 1 : 0;
}
