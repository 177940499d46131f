// Secure WebSocket load generator for IRC servers on loopback: the shared
// community server (`snakkonet --shared-server`) and reference servers. Every
// client does what the window does on the shared server: TCP to 127.0.0.1,
// TLS with the server's certificate checked against a test CA (SNI, host name
// and HTTP Host all --host), a WebSocket upgrade at /chat without a
// subprotocol, then one IRC line per text message: NICK and USER, JOIN
// #danmark after the 001; it has joined once the 366 for #danmark arrives. It
// answers WebSocket ping frames, but IRC PING lines only with --answer-ping,
// as the window does not either on this transport. It relies on nobody else's
// JOIN: a server may announce the members of a large channel only once they
// speak.
//
// Phases, against one target at a time, figures printed side by side:
// - connect+join: --clients clients, at most --in-flight of them between
//   connect and 366 at any time; the time until all have joined, each
//   client's own time, and every failure by kind (HTTP 503, refused, closed,
//   time-out, other);
// - memory: the server's VmRSS (/proc/PID/status) before the clients connect
//   and after all have joined and idled --idle-s seconds, per client joined;
// - delivery: --talkers members send --rate lines/s into #danmark together
//   for --duration-s; each text is 80 bytes carrying a sequence number and
//   its CLOCK_MONOTONIC send time, and every other member records the
//   latency of every line. Latency p50/p99/max, deliveries/s, lines lost
//   (lines sent x other members, minus those received), and the server's
//   user + system CPU time (/proc/PID/stat) per delivered line.
//
// A process cannot hold more than about 20,000 open files, so the clients are
// spread over --workers processes (this executable again, with --worker) of
// at most 5,000 each. The coordinator drives them over pipes, one line per
// command and per report, and merges their histograms (fixed log-linear
// microsecond buckets, so merging is adding).
//
//   shared_load --ca CA.pem --target NAME=PORT:PID[:FLAG,...] [--target ...] [options]
//   shared_load --ca CA.pem --target NAME=PORT+PORT...:PID+PID...[:redis=PID] [options]
//   shared_load --summary REPORT...   # medians and ranges over --report files
//   shared_load --self-check          # histogram and handshake arithmetic
//
// Several ports and processes make one target of several nodes (a cluster):
// worker k connects to the k-th port (round robin), memory and CPU are the
// sum over the processes, and `redis=PID` names the cluster's Redis, whose
// CPU per delivered line is reported apart. Target flags: `full`: the server was started to hold exactly --clients, so
// after the join one client more must get HTTP 503, anything else is a fault;
// `origin`: the upgrade carries an Origin header (--origin, by default
// https://HOST), which the window does not send but some servers insist on.
// Options [defaults]: --clients [2000] --in-flight [200] --workers [clients /
// 5000 rounded up, or more to use all CPUs] --threads per worker [CPUs we may
// use / workers] --rate [10] --talkers [1] --duration-s [30] --idle-s [5]
// --drain-s [15] --client-timeout-s [60] --timeout-s per phase [300] --host
// [chat.snakkonet.dk] --origin URL --answer-ping --sources N (spread the
// clients over 127.0.0.1..N as source addresses) [1] --spin
// never|delivery|always (when client loops spin instead of sleeping)
// [delivery] --report FILE.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view CHANNEL = "#danmark";
constexpr std::string_view USER_LINE = "USER snakko 0 * :Snakkonet";
constexpr std::string_view WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int MAX_PER_WORKER = 5000;
constexpr std::size_t MAX_FRAME = 1 << 20;     // far above any IRC line
constexpr std::size_t MAX_HEAD = 16 * 1024;    // the upgrade's answer
constexpr std::size_t TEXT_BYTES = 80;         // of each delivery line's text
constexpr std::size_t WIRE_BYTES = 4096;       // a client's read buffer; TLS keeps partial records

long long mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---- Histogram ------------------------------------------------------------

// Microseconds in fixed log-linear buckets: exact below 64, then 32 buckets
// per power of two (at most 3 % wide), so histograms of several processes
// merge by adding their counts.
class Histogram {
public:
    static constexpr int SUB_BITS = 5;
    static constexpr std::uint64_t SUB = 1u << SUB_BITS;
    static constexpr std::uint64_t LINEAR = 2 * SUB;
    static constexpr int BUCKETS = static_cast<int>(LINEAR + 36 * SUB);

    static int index(std::uint64_t v) {
        if (v < LINEAR)
            return static_cast<int>(v);
        const int msb = 63 - __builtin_clzll(v);
        const int shift = msb - SUB_BITS;
        const int i = static_cast<int>(LINEAR) + (shift - 1) * static_cast<int>(SUB) + static_cast<int>((v >> shift) - SUB);
        return std::min(i, BUCKETS - 1);
    }
    static std::uint64_t lower(int i) {
        if (i < static_cast<int>(LINEAR))
            return static_cast<std::uint64_t>(i);
        const int above = i - static_cast<int>(LINEAR);
        const int shift = above / static_cast<int>(SUB) + 1;
        return (static_cast<std::uint64_t>(above % static_cast<int>(SUB)) + SUB) << shift;
    }

    void add(std::uint64_t us) {
        ++counts_[static_cast<std::size_t>(index(us))];
        ++count_;
        max_ = std::max(max_, us);
    }
    void merge(const Histogram& other) {
        for (std::size_t i = 0; i < counts_.size(); ++i)
            counts_[i] += other.counts_[i];
        count_ += other.count_;
        max_ = std::max(max_, other.max_);
    }
    std::uint64_t count() const { return count_; }
    std::uint64_t max() const { return max_; }

    // The value at or below which a share q of the samples lie, to within
    // the width of its bucket.
    double percentile(double q) const {
        if (count_ == 0)
            return 0;
        const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
        std::uint64_t seen = 0;
        for (int i = 0; i < BUCKETS; ++i) {
            seen += counts_[static_cast<std::size_t>(i)];
            if (seen >= rank)
                return std::min(middle(i), static_cast<double>(max_));
        }
        return static_cast<double>(max_);
    }

    // "MAX;INDEX:COUNT,INDEX:COUNT" with the empty buckets left out.
    std::string encode() const {
        std::string text = std::to_string(max_) + ";";
        for (std::size_t i = 0; i < counts_.size(); ++i)
            if (counts_[i]) {
                text += std::to_string(i) + ":" + std::to_string(counts_[i]) + ",";
            }
        return text;
    }
    static std::optional<Histogram> decode(std::string_view text) {
        Histogram h;
        const auto semi = text.find(';');
        if (semi == std::string_view::npos)
            return std::nullopt;
        if (std::from_chars(text.data(), text.data() + semi, h.max_).ec != std::errc())
            return std::nullopt;
        text.remove_prefix(semi + 1);
        while (!text.empty()) {
            const auto comma = text.find(',');
            const std::string_view pair = text.substr(0, comma);
            const auto colon = pair.find(':');
            std::size_t i = 0;
            std::uint64_t n = 0;
            if (colon == std::string_view::npos ||
                std::from_chars(pair.data(), pair.data() + colon, i).ec != std::errc() ||
                std::from_chars(pair.data() + colon + 1, pair.data() + pair.size(), n).ec != std::errc() ||
                i >= h.counts_.size())
                return std::nullopt;
            h.counts_[i] += n;
            h.count_ += n;
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
        return h;
    }

private:
    static double middle(int i) {
        if (i < static_cast<int>(LINEAR))
            return static_cast<double>(i);
        return (static_cast<double>(lower(i)) + static_cast<double>(lower(i + 1) - 1)) / 2;
    }

    std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(BUCKETS);
    std::uint64_t count_ = 0;
    std::uint64_t max_ = 0;
};

// ---- /proc ----------------------------------------------------------------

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

double ticks_to_s(long ticks) { return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// Waits (bounded) until the server has stopped working on what came before,
// such as thousands of departing users, so each phase starts from a quiet
// server.
void wait_until_idle(int pid, std::chrono::seconds bound = 30s) {
    long last = cpu_ticks(pid);
    int quiet = 0;
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline && quiet < 3) {
        std::this_thread::sleep_for(100ms);
        const long now = cpu_ticks(pid);
        quiet = now - last <= 1 ? quiet + 1 : 0;
        last = now;
    }
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// ---- Text helpers ---------------------------------------------------------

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
    T value{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return false;
    out = value;
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

std::string fixed(double v, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// An IRC line past its tags and source.
std::string_view skip_source(std::string_view line) {
    for (const char lead : {'@', ':'}) {
        if (!line.empty() && line[0] == lead) {
            const auto space = line.find(' ');
            if (space == std::string_view::npos)
                return {};
            line.remove_prefix(space + 1);
        }
    }
    return line;
}

std::string_view command_of(std::string_view line) {
    line = skip_source(line);
    return line.substr(0, line.find(' '));
}

// Parameter n after the command; the trailing one counts as the last.
std::string_view param(std::string_view line, int n) {
    line = skip_source(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return {};
    line.remove_prefix(space + 1);
    for (int i = 0;; ++i) {
        while (!line.empty() && line[0] == ' ')
            line.remove_prefix(1);
        if (line.empty())
            return {};
        if (line[0] == ':')
            return i == n ? line.substr(1) : std::string_view{};
        const auto end = line.find(' ');
        if (i == n)
            return line.substr(0, end);
        if (end == std::string_view::npos)
            return {};
        line.remove_prefix(end + 1);
    }
}

// "key=value" words after the first word of a report line.
std::map<std::string, std::string> fields_of(std::string_view line) {
    std::map<std::string, std::string> fields;
    const auto words = split(line, ' ');
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto eq = words[i].find('=');
        if (eq != std::string::npos)
            fields[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return fields;
}

long long field_number(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    long long n = 0;
    if (it != fields.end())
        parse_number(std::string_view(it->second), n);
    return n;
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(std::max(0, length)));
    return out;
}

std::string websocket_accept(std::string_view key) {
    const std::string text = std::string(key) + std::string(WS_GUID);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    return base64(digest, length);
}

// The value of a header in an HTTP head, without surrounding blanks.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        const auto end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && iequals(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return value;
        }
        at = end;
    }
    return std::nullopt;
}

std::string openssl_error() {
    const unsigned long code = ERR_peek_last_error();
    if (!code)
        return "no detail";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// ---- Options --------------------------------------------------------------

// When the client loops spin instead of sleeping in the kernel.
enum class Spin { never, delivery, always };
constexpr std::array<std::string_view, 3> SPIN_NAMES = {"never", "delivery", "always"};

struct Options {
    int clients = 2000;
    int in_flight = 200;
    int workers = 0;   // 0: as few as hold the clients
    int threads = 0;   // per worker; 0: the CPUs we may use, shared out
    int rate = 10;
    int talkers = 1;
    int duration_s = 30;
    int idle_s = 5;
    int drain_s = 15;
    int client_timeout_s = 60;
    int timeout_s = 300;
    int sources = 1;
    std::string host = "chat.snakkonet.dk";
    std::string ca;
    std::string origin;
    bool answer_ping = false;
    Spin spin = Spin::delivery;
    std::string report;
};

// What one worker process holds: clients first .. first + count - 1 of the
// run (the talkers are the first --talkers of the run, so all in worker 0).
struct WorkerPlan {
    unsigned short port = 0;
    int number = 0;
    int first = 0;
    int count = 0;
    int in_flight = 1;
    int threads = 1;
};

enum class Failure { http503, refused, closed, timeout, connect, tls, http, nick, join };
constexpr std::array<std::string_view, 9> FAILURE_NAMES = {"http503", "refused", "closed", "timeout", "connect",
                                                            "tls",     "http",    "nick",   "join"};
constexpr std::size_t FAILURE_KINDS = FAILURE_NAMES.size();

// ---- Worker: the clients ----------------------------------------------------

// What the clients of one loop saw; touched only on that loop's thread, read
// by the worker through a posted copy.
struct LoopStats {
    std::array<long long, FAILURE_KINDS> failures{};
    long long joined = 0;
    long long dropped = 0;        // joined, then lost the connection
    long long binary = 0;         // binary messages: the window ignores them
    long long crlf = 0;           // text messages holding CR or LF
    long long bad_frames = 0;     // masked, unknown or out-of-order frames
    long long close_frames = 0;
    long long ws_pings = 0;
    long long irc_pings = 0;
    Histogram join_us;            // connect to 366, each client joined
    Histogram latency_us;         // each delivery while recording

    void merge(const LoopStats& o) {
        for (std::size_t i = 0; i < FAILURE_KINDS; ++i)
            failures[i] += o.failures[i];
        joined += o.joined;
        dropped += o.dropped;
        binary += o.binary;
        crlf += o.crlf;
        bad_frames += o.bad_frames;
        close_frames += o.close_frames;
        ws_pings += o.ws_pings;
        irc_pings += o.irc_pings;
        join_us.merge(o.join_us);
        latency_us.merge(o.latency_us);
    }
};

struct Client;

// One io_context and its thread. Its clients are driven from this thread
// only, so a client needs no lock.
class Loop {
public:
    explicit Loop(std::uint64_t seed) : random_(seed | 1) {
        thread_ = std::thread([this] {
            // A spinning loop spares the server the cost of waking a sleeping
            // reader, which it pays in its own send and which would count
            // against it (a fifth of a reference server's CPU per line on
            // loopback). That costs a busy CPU per loop, so loops spin only
            // while the figures depend on it.
            while (!io.stopped()) {
                if (spinning.load(std::memory_order_relaxed)) {
                    const long long before = mono_ns();
                    if (io.poll() == 0) {
                        std::this_thread::yield();
                        continue;
                    }
                    const long long worked = mono_ns() - before;
                    busy_ns.store(busy_ns.load(std::memory_order_relaxed) + worked, std::memory_order_relaxed);
                } else {
                    io.run_for(20ms);
                }
            }
        });
    }
    ~Loop() {
        guard_.reset();
        io.stop();
        thread_.join();
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    std::uint32_t random32() {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return static_cast<std::uint32_t>(random_ >> 16);
    }

    void add_opening(Client& c);
    void remove_opening(Client& c);

    asio::io_context io{1};
    LoopStats stats;
    std::vector<Client*> opening;          // between connect and 366
    std::vector<char> plain = std::vector<char>(64 * 1024);  // what TLS made of one read
    // Deliveries while recording; written by this loop only, summed by the worker.
    alignas(64) std::atomic<long long> received{0};
    std::atomic<bool> spinning{false};
    // Time spent running handlers while spinning; this loop writes it.
    std::atomic<long long> busy_ns{0};

private:
    std::uint64_t random_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_{io.get_executor()};
    std::thread thread_;
};

enum class Stage { waiting, connecting, tls, upgrade, registering, joining, joined, ended };

constexpr std::string_view stage_name(Stage s) {
    switch (s) {
    case Stage::waiting: return "waiting";
    case Stage::connecting: return "connecting";
    case Stage::tls: return "in the TLS handshake";
    case Stage::upgrade: return "in the upgrade";
    case Stage::registering: return "waiting for 001";
    case Stage::joining: return "waiting for 366";
    case Stage::joined: return "joined";
    case Stage::ended: return "ended";
    }
    return "?";
}

class Worker;

struct Client {
    Client(Worker& w, Loop& l, int i, std::string n) : worker(w), loop(l), socket(l.io), index(i), nick(std::move(n)) {}

    bool ended() const { return stage == Stage::ended; }

    Worker& worker;
    Loop& loop;
    tcp::socket socket;
    SSL* ssl = nullptr;             // freed when the client's task ends
    int index;                      // in the whole run
    std::string nick;
    bool probe = false;
    Stage stage = Stage::waiting;
    long long started_ns = 0;
    long long deadline_ns = 0;      // to have joined by
    std::size_t opening_slot = 0;
    std::string key;                // Sec-WebSocket-Key
    std::string in;                 // an incomplete HTTP head or frame
    std::string message;            // a fragmented message so far
    bool fragmented = false;
    bool fragment_text = false;
    std::string out;                // plaintext TLS has not taken yet
    std::size_t out_attempt = 0;    // an SSL_write to repeat with this length
    bool write_waiting = false;
    // A read is performed by the reactor when the socket becomes ready, not
    // when its handler runs, so every client reads into a buffer of its own.
    std::vector<char> wire;
    std::string_view feed;          // read from the socket, not yet taken by TLS
    std::string kept;               // the feed's bytes while the client waits
    std::string tls_end;            // why TLS reading ended, if it did
    long long sent_lines = 0;
};

void Loop::add_opening(Client& c) {
    c.opening_slot = opening.size();
    opening.push_back(&c);
}

void Loop::remove_opening(Client& c) {
    if (c.opening_slot >= opening.size() || opening[c.opening_slot] != &c)
        return;
    Client* last = opening.back();
    opening[c.opening_slot] = last;
    last->opening_slot = c.opening_slot;
    opening.pop_back();
}

void report_exception(std::exception_ptr e) {
    if (!e)
        return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "shared_load: a client task failed: %s\n", x.what());
    }
}

class Worker {
public:
    Worker(const Options& options, const WorkerPlan& plan, SSL_CTX* ctx);
    int serve();

    // On the client's loop thread.
    void joined(Client& c);
    void fail(Client& c, Failure kind, std::string_view why);
    void talker_done() { talking_.fetch_sub(1, std::memory_order_release); }

    const Options& options;
    const WorkerPlan plan;
    SSL_CTX* const ctx;
    const tcp::endpoint endpoint;
    bool host_is_address = false;
    std::atomic<bool> recording{false};

private:
    void launch_next();
    void start(Client& c);
    void finished_opening(Client& c);
    bool on_every_loop(const std::function<void(Loop&, std::size_t)>& f);
    LoopStats collect();
    long long received() const;
    void reply(const std::string& line);
    void connect_all();
    void run_probe();
    void record();
    void talk(int rate, long long duration_ms);
    void drain(long long total, long long timeout_ms);

    std::vector<std::unique_ptr<Loop>> loops_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::unique_ptr<Client> probe_;
    std::atomic<int> next_{0};
    std::atomic<int> finished_{0};
    std::atomic<int> talking_{0};
    std::atomic<int> probe_result_{-1};  // -2 joined, else a Failure
    std::array<std::atomic<bool>, FAILURE_KINDS> noted_{};
    std::atomic<bool> noted_drop_{false};
    long long joined_count_ = 0;
    long long own_sent_ = 0;
    long record_ticks_ = 0;  // this process's CPU time when recording began
};

// Appends one masked frame; a client's frames must be masked.
void queue_frame(Client& c, unsigned char opcode, std::string_view payload) {
    std::string& out = c.out;
    out.push_back(static_cast<char>(0x80 | opcode));
    const std::size_t size = payload.size();
    if (size < 126) {
        out.push_back(static_cast<char>(0x80 | size));
    } else if (size < 65536) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size & 0xff));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff));
    }
    const std::uint32_t key = c.loop.random32();
    char mask[4];
    std::memcpy(mask, &key, 4);
    out.append(mask, 4);
    const std::size_t at = out.size();
    out.append(payload);
    for (std::size_t i = 0; i < size; ++i)
        out[at + i] = static_cast<char>(out[at + i] ^ mask[i % 4]);
}

asio::awaitable<void> wait_writable(Client* c);

// Hands what is queued to TLS. A full socket keeps the rest for a write
// wait; only a broken connection ends the client.
void flush(Client& c) {
    while (!c.out.empty() && !c.ended() && c.ssl) {
        const std::size_t length = c.out_attempt ? c.out_attempt : std::min<std::size_t>(c.out.size(), 16384);
        ERR_clear_error();
        const int n = SSL_write(c.ssl, c.out.data(), static_cast<int>(length));
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            c.out_attempt = 0;
            continue;
        }
        const int e = SSL_get_error(c.ssl, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            // The same length again, from wherever the buffer has moved to.
            c.out_attempt = length;
            if (e == SSL_ERROR_WANT_WRITE && !c.write_waiting) {
                c.write_waiting = true;
                asio::co_spawn(c.loop.io, wait_writable(&c), report_exception);
            }
            return;
        }
        c.worker.fail(c, Failure::closed, "TLS write failed");
        return;
    }
}

asio::awaitable<void> wait_writable(Client* c) {
    auto [ec] = co_await c->socket.async_wait(tcp::socket::wait_write, use_tuple);
    c->write_waiting = false;
    if (ec || c->ended())
        co_return;
    flush(*c);
}

void send_line(Client& c, std::string_view line) {
    queue_frame(c, 0x1, line);
    flush(c);
}

// The 80 bytes of a delivery line's text: talker, sequence number, send time.
std::string delivery_text(int talker, long long seq, long long sent_ns) {
    char text[TEXT_BYTES + 1];
    const int n = std::snprintf(text, sizeof text, "%d %lld %lld ", talker, seq, sent_ns);
    std::string body(text, static_cast<std::size_t>(std::max(0, n)));
    body.resize(TEXT_BYTES, '.');
    return "PRIVMSG " + std::string(CHANNEL) + " :" + body;
}

void take_delivery(Client& c, std::string_view line) {
    if (!c.worker.recording.load(std::memory_order_relaxed) || !iequals(param(line, 0), CHANNEL))
        return;
    const std::string_view text = param(line, 1);
    const char* p = text.data();
    const char* end = p + text.size();
    int talker = 0;
    long long seq = 0, sent_ns = 0;
    auto r = std::from_chars(p, end, talker);
    if (r.ec != std::errc() || r.ptr == end)
        return;
    r = std::from_chars(r.ptr + 1, end, seq);
    if (r.ec != std::errc() || r.ptr == end)
        return;
    r = std::from_chars(r.ptr + 1, end, sent_ns);
    if (r.ec != std::errc())
        return;
    const long long late_ns = std::max(0LL, mono_ns() - sent_ns);
    c.loop.stats.latency_us.add(static_cast<std::uint64_t>(late_ns / 1000));
    c.loop.received.store(c.loop.received.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool refuses_join(std::string_view command) {
    for (const std::string_view n : {"403", "405", "471", "473", "474", "475", "477", "489"})
        if (command == n)
            return true;
    return false;
}

void take_line(Client& c, std::string_view line) {
    const std::string_view command = command_of(line);
    if (command == "PING") {
        ++c.loop.stats.irc_pings;
        if (c.worker.options.answer_ping) {
            const std::string_view rest = skip_source(line).substr(4);
            send_line(c, "PONG" + std::string(rest));
        }
        return;
    }
    switch (c.stage) {
    case Stage::registering:
        if (command == "001") {
            c.stage = Stage::joining;
            send_line(c, "JOIN " + std::string(CHANNEL));
        } else if (command == "432" || command == "433" || command == "436") {
            c.worker.fail(c, Failure::nick, line);
        } else if (command == "ERROR") {
            c.worker.fail(c, Failure::closed, line);
        }
        break;
    case Stage::joining:
        if (command == "366" && iequals(param(line, 1), CHANNEL))
            c.worker.joined(c);
        else if (refuses_join(command) && iequals(param(line, 1), CHANNEL))
            c.worker.fail(c, Failure::join, line);
        else if (command == "ERROR")
            c.worker.fail(c, Failure::closed, line);
        break;
    case Stage::joined:
        if (command == "PRIVMSG")
            take_delivery(c, line);
        break;
    default:
        break;
    }
}

// One IRC line per text message; CR or LF inside is a fault of the server,
// counted, and the pieces are still taken as lines.
void take_message(Client& c, std::string_view text) {
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        take_line(c, text);
        return;
    }
    ++c.loop.stats.crlf;
    for (const std::string& piece : split(text, '\n')) {
        std::string_view line = piece;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && !c.ended())
            take_line(c, line);
    }
}

void take_frame(Client& c, bool fin, unsigned opcode, std::string_view payload) {
    LoopStats& stats = c.loop.stats;
    switch (opcode) {
    case 0x0:
        if (!c.fragmented) {
            ++stats.bad_frames;
            return;
        }
        c.message.append(payload);
        if (fin) {
            c.fragmented = false;
            const std::string whole = std::move(c.message);
            c.message.clear();
            if (c.fragment_text)
                take_message(c, whole);
            else
                ++stats.binary;
        }
        return;
    case 0x1:
    case 0x2:
        if (c.fragmented) {
            ++stats.bad_frames;
            c.fragmented = false;
        }
        if (!fin) {
            c.fragmented = true;
            c.fragment_text = opcode == 0x1;
            c.message.assign(payload);
        } else if (opcode == 0x1) {
            take_message(c, payload);
        } else {
            ++stats.binary;
        }
        return;
    case 0x8:
        ++stats.close_frames;
        c.worker.fail(c, Failure::closed, "close frame");
        return;
    case 0x9:
        ++stats.ws_pings;
        queue_frame(c, 0xA, payload);
        flush(c);
        return;
    case 0xA:
        return;
    default:
        ++stats.bad_frames;
        return;
    }
}

// Takes the frames in what arrived; an incomplete one waits in `c.in`.
void take_bytes(Client& c, const char* data, std::size_t size) {
    const bool carried = !c.in.empty();
    std::string_view view(data, size);
    if (carried) {
        c.in.append(data, size);
        view = c.in;
    }
    std::size_t used = 0;
    while (!c.ended()) {
        const std::string_view rest = view.substr(used);
        if (rest.size() < 2)
            break;
        const auto byte = [&rest](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t head = 2;
        if (length == 126) {
            if (rest.size() < 4)
                break;
            length = (static_cast<std::uint64_t>(byte(2)) << 8) | byte(3);
            head = 4;
        } else if (length == 127) {
            if (rest.size() < 10)
                break;
            length = 0;
            for (std::size_t i = 2; i < 10; ++i)
                length = (length << 8) | byte(i);
            head = 10;
        }
        const bool masked = (byte(1) & 0x80) != 0;
        if (masked)
            head += 4;
        if (length > MAX_FRAME) {
            ++c.loop.stats.bad_frames;
            c.worker.fail(c, Failure::closed, "a frame longer than 1 MiB");
            break;
        }
        if (rest.size() < head + length)
            break;
        std::string_view payload = rest.substr(head, static_cast<std::size_t>(length));
        std::string unmasked;
        if (masked) {
            // A server must not mask; counted, and read anyway.
            ++c.loop.stats.bad_frames;
            unmasked.assign(payload);
            for (std::size_t i = 0; i < unmasked.size(); ++i)
                unmasked[i] = static_cast<char>(unmasked[i] ^ rest[head - 4 + i % 4]);
            payload = unmasked;
        }
        take_frame(c, (byte(0) & 0x80) != 0, byte(0) & 0x0f, payload);
        used += head + static_cast<std::size_t>(length);
    }
    if (c.ended()) {
        c.in.clear();
    } else if (carried) {
        c.in.erase(0, used);
    } else {
        c.in.assign(view.substr(used));
    }
}

// TLS takes its bytes from what the client's reads left in `feed` and writes
// straight to the socket. The reads are the reactor's own (a read, and when
// the socket is empty an edge on a descriptor registered once), where a wait
// for readability followed by TLS reading the socket itself costs a syscall
// more per delivery: the wait rearms the descriptor every time. Per line,
// thousands of deliveries land on each client thread, so that is what
// decides whether the clients keep up with the server they measure.
int bio_read(BIO* bio, char* out, int size) {
    auto& c = *static_cast<Client*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (c.feed.empty()) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const std::size_t n = std::min(c.feed.size(), static_cast<std::size_t>(size));
    std::memcpy(out, c.feed.data(), n);
    c.feed.remove_prefix(n);
    return static_cast<int>(n);
}

int bio_write(BIO* bio, const char* in, int size) {
    auto& c = *static_cast<Client*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(c.socket.native_handle(), in, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_write(bio);
    return -1;
}

long bio_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* client_bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "shared_load client");
        BIO_meth_set_read(m, bio_read);
        BIO_meth_set_write(m, bio_write);
        BIO_meth_set_ctrl(m, bio_ctrl);
        return m;
    }();
    return method;
}

// Offers what a read took to TLS.
void offer(Client& c, std::size_t size) {
    if (c.kept.empty()) {
        c.feed = std::string_view(c.wire.data(), size);
        return;
    }
    c.kept.append(c.wire.data(), size);
    c.feed = c.kept;
}

// Before the next read: it overwrites the read buffer, so bytes TLS has not
// taken yet move aside.
void keep_feed(Client& c) {
    std::string rest(c.feed);
    c.kept.swap(rest);
    c.feed = c.kept;
}

enum class Got { data, want_read, want_write, closed };

Got read_tls(Client& c, std::size_t& size) {
    ERR_clear_error();
    const int n = SSL_read(c.ssl, c.loop.plain.data(), static_cast<int>(c.loop.plain.size()));
    if (n > 0) {
        size = static_cast<std::size_t>(n);
        return Got::data;
    }
    const int e = SSL_get_error(c.ssl, n);
    switch (e) {
    case SSL_ERROR_WANT_READ: return Got::want_read;
    case SSL_ERROR_WANT_WRITE: return Got::want_write;
    default:
        c.tls_end = e == SSL_ERROR_ZERO_RETURN ? "the server closed TLS (close_notify)" : "TLS: " + openssl_error();
        return Got::closed;
    }
}

enum class Drain { want_read, want_write, ended };

// Takes everything TLS can make of what was read (at most one read's worth),
// then sends what was queued meanwhile (a pong, a JOIN).
Drain drain(Client& c) {
    for (;;) {
        std::size_t size = 0;
        const Got got = read_tls(c, size);
        if (got == Got::data) {
            take_bytes(c, c.loop.plain.data(), size);
            if (c.ended())
                return Drain::ended;
            continue;
        }
        if (got == Got::closed)
            return Drain::ended;
        if (!c.out.empty() && !c.write_waiting)
            flush(c);
        if (c.ended())
            return Drain::ended;
        return got == Got::want_read ? Drain::want_read : Drain::want_write;
    }
}

// Gives TLS what it asked for during a handshake: bytes from the socket, or
// room to write. False when the client or its connection ended.
asio::awaitable<bool> serve_tls(Client* c, bool write) {
    if (write) {
        auto [ec] = co_await c->socket.async_wait(tcp::socket::wait_write, use_tuple);
        co_return !ec && !c->ended();
    }
    keep_feed(*c);
    auto [ec, size] = co_await c->socket.async_read_some(asio::buffer(c->wire), use_tuple);
    if (ec || c->ended())
        co_return false;
    offer(*c, size);
    co_return true;
}

// Why a handshake failed, and whether it was the certificate or the TLS
// exchange itself rather than the server hanging up.
std::pair<Failure, std::string> tls_failure(SSL* ssl, int error) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return {Failure::tls, std::string("certificate: ") + X509_verify_cert_error_string(verify)};
    const unsigned long code = ERR_peek_error();
    if (code == 0 || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        std::string why = "closed during the TLS handshake";
        if (error == SSL_ERROR_SYSCALL && errno != 0)
            why += std::string(": ") + std::strerror(errno);
        return {Failure::closed, why};
    }
    return {Failure::tls, openssl_error()};
}

asio::awaitable<bool> secure(Client* c) {
    Worker& w = c->worker;
    c->stage = Stage::tls;
    c->ssl = SSL_new(w.ctx);
    if (!c->ssl) {
        w.fail(*c, Failure::tls, "SSL_new: " + openssl_error());
        co_return false;
    }
    BIO* bio = BIO_new(client_bio_method());
    if (!bio) {
        w.fail(*c, Failure::tls, "BIO_new: " + openssl_error());
        co_return false;
    }
    BIO_set_data(bio, c);
    BIO_set_init(bio, 1);
    SSL_set_bio(c->ssl, bio, bio);
    const std::string& host = w.options.host;
    if (w.host_is_address) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl), host.c_str());
    } else {
        SSL_set_tlsext_host_name(c->ssl, host.c_str());
        SSL_set1_host(c->ssl, host.c_str());
    }
    SSL_set_connect_state(c->ssl);
    for (;;) {
        ERR_clear_error();
        const int r = SSL_connect(c->ssl);
        if (r == 1)
            co_return true;
        const int e = SSL_get_error(c->ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            const auto [kind, why] = tls_failure(c->ssl, e);
            w.fail(*c, kind, why);
            co_return false;
        }
        const bool served = co_await serve_tls(c, e == SSL_ERROR_WANT_WRITE);
        if (!served) {
            w.fail(*c, Failure::closed, "closed during the TLS handshake");
            co_return false;
        }
    }
}

std::string make_key(Loop& loop) {
    unsigned char nonce[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t r = loop.random32();
        std::memcpy(nonce + i, &r, 4);
    }
    return base64(nonce, sizeof nonce);
}

// The opening handshake; true once the server switched protocols.
asio::awaitable<bool> upgrade(Client* c) {
    Worker& w = c->worker;
    c->stage = Stage::upgrade;
    c->key = make_key(c->loop);
    c->out = "GET /chat HTTP/1.1\r\nHost: " + w.options.host +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + c->key +
             "\r\nSec-WebSocket-Version: 13\r\n";
    if (!w.options.origin.empty())
        c->out += "Origin: " + w.options.origin + "\r\n";
    c->out += "\r\n";
    flush(*c);
    std::string head;
    for (;;) {
        if (c->ended())
            co_return false;
        std::size_t size = 0;
        const Got got = read_tls(*c, size);
        if (got == Got::data) {
            c->in.append(c->loop.plain.data(), size);
            const auto end = c->in.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = c->in.substr(0, end + 2);
                c->in.erase(0, end + 4);
                break;
            }
            if (c->in.size() > MAX_HEAD) {
                w.fail(*c, Failure::http, "an upgrade answer of more than 16 KiB");
                co_return false;
            }
            continue;
        }
        if (got == Got::closed) {
            w.fail(*c, Failure::closed, "closed before the upgrade was answered");
            co_return false;
        }
        if (!c->out.empty() && !c->write_waiting)
            flush(*c);
        const bool served = co_await serve_tls(c, got == Got::want_write);
        if (!served) {
            w.fail(*c, Failure::closed, "closed before the upgrade was answered");
            co_return false;
        }
    }
    const std::string_view status_line = std::string_view(head).substr(0, head.find("\r\n"));
    int status = 0;
    if (status_line.size() >= 12 && status_line.starts_with("HTTP/1."))
        parse_number(status_line.substr(9, 3), status);
    if (status == 503) {
        w.fail(*c, Failure::http503, status_line);
        co_return false;
    }
    if (status != 101) {
        w.fail(*c, Failure::http, status_line);
        co_return false;
    }
    const auto accept = header_value(head, "Sec-WebSocket-Accept");
    if (!accept || *accept != websocket_accept(c->key)) {
        w.fail(*c, Failure::http, "a wrong Sec-WebSocket-Accept");
        co_return false;
    }
    co_return true;
}

void end_transport(Client& c) {
    if (c.ssl) {
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    c.feed = {};
    std::vector<char>().swap(c.wire);
    boost::system::error_code ignored;
    c.socket.close(ignored);
}

boost::system::error_code open_socket(Client& c) {
    boost::system::error_code ec;
    c.socket.open(tcp::v4(), ec);
    if (ec || c.worker.options.sources <= 1)
        return ec;
    // Many source addresses: the server sees the clients as many hosts, and
    // each address has its own ephemeral ports.
    const int yes = 1;
    ::setsockopt(c.socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    const auto host = static_cast<unsigned>(1 + (c.index < 0 ? 0 : c.index) % c.worker.options.sources);
    const asio::ip::address_v4 source((127u << 24) | host);
    c.socket.bind(tcp::endpoint(source, 0), ec);
    return ec;
}

// One client from connect to the end of its connection.
asio::awaitable<void> run_client(Client* c) {
    Worker& w = c->worker;
    c->loop.add_opening(*c);
    c->stage = Stage::connecting;
    c->wire.resize(WIRE_BYTES);
    const boost::system::error_code open_ec = open_socket(*c);
    if (open_ec) {
        w.fail(*c, Failure::connect, open_ec.message());
        end_transport(*c);
        co_return;
    }
    auto [connect_ec] = co_await c->socket.async_connect(w.endpoint, use_tuple);
    if (!c->ended() && connect_ec)
        w.fail(*c, connect_ec == asio::error::connection_refused ? Failure::refused : Failure::connect,
               connect_ec.message());
    if (c->ended()) {
        end_transport(*c);
        co_return;
    }
    boost::system::error_code ignored;
    c->socket.set_option(tcp::no_delay(true), ignored);
    c->socket.non_blocking(true, ignored);
    const bool secured = co_await secure(c);
    if (!secured) {
        end_transport(*c);
        co_return;
    }
    const bool upgraded = co_await upgrade(c);
    if (!upgraded) {
        end_transport(*c);
        co_return;
    }
    c->stage = Stage::registering;
    queue_frame(*c, 0x1, "NICK " + c->nick);
    queue_frame(*c, 0x1, USER_LINE);
    flush(*c);
    if (!c->in.empty() && !c->ended()) {
        std::string early;
        early.swap(c->in);
        take_bytes(*c, early.data(), early.size());
    }
    std::string end_reason = "closed by the server";
    while (!c->ended()) {
        const Drain d = drain(*c);
        if (d == Drain::ended) {
            end_reason = c->tls_end;
            break;
        }
        if (d == Drain::want_write) {
            auto [ec] = co_await c->socket.async_wait(tcp::socket::wait_write, use_tuple);
            if (ec)
                break;
            continue;
        }
        keep_feed(*c);
        auto [ec, size] = co_await c->socket.async_read_some(asio::buffer(c->wire), use_tuple);
        if (ec || c->ended()) {
            end_reason = ec.message();
            break;
        }
        offer(*c, size);
    }
    if (!c->ended())
        w.fail(*c, Failure::closed, end_reason + " " + std::string(stage_name(c->stage)));
    end_transport(*c);
}

// Ends the clients of a loop that have not joined in time.
asio::awaitable<void> sweep(Loop* loop, Worker* worker) {
    asio::steady_timer timer(loop->io);
    std::vector<Client*> late;
    for (;;) {
        timer.expires_after(200ms);
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec)
            co_return;
        const long long now = mono_ns();
        late.clear();
        for (Client* c : loop->opening)
            if (now >= c->deadline_ns)
                late.push_back(c);
        for (Client* c : late)
            worker->fail(*c, Failure::timeout, std::string("timed out ") + std::string(stage_name(c->stage)));
    }
}

asio::awaitable<void> talk_lines(Client* c, int talker, long long first_ns, long long gap_ns, long long lines) {
    asio::steady_timer timer(c->socket.get_executor());
    for (long long k = 0; k < lines; ++k) {
        const long long wait_ns = first_ns + k * gap_ns - mono_ns();
        timer.expires_after(std::chrono::nanoseconds(std::max(0LL, wait_ns)));
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec || c->ended())
            break;
        send_line(*c, delivery_text(talker, k, mono_ns()));
        ++c->sent_lines;
    }
    c->worker.talker_done();
}

Worker::Worker(const Options& o, const WorkerPlan& p, SSL_CTX* context)
    : options(o), plan(p), ctx(context), endpoint(asio::ip::address_v4::loopback(), p.port) {
    boost::system::error_code ec;
    asio::ip::make_address(o.host, ec);
    host_is_address = !ec;
    const auto seed = static_cast<std::uint64_t>(mono_ns()) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    for (int i = 0; i < plan.threads; ++i) {
        loops_.push_back(std::make_unique<Loop>(seed + static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ULL));
        loops_.back()->spinning.store(o.spin == Spin::always);
    }
    for (int i = 0; i < plan.count; ++i) {
        Loop& loop = *loops_[static_cast<std::size_t>(i) % loops_.size()];
        clients_.push_back(std::make_unique<Client>(*this, loop, plan.first + i, "b" + std::to_string(plan.first + i)));
    }
    for (auto& loop : loops_)
        asio::co_spawn(loop->io, sweep(loop.get(), this), report_exception);
}

void Worker::start(Client& c) {
    c.started_ns = mono_ns();
    c.deadline_ns = c.started_ns + static_cast<long long>(options.client_timeout_s) * 1'000'000'000LL;
    asio::co_spawn(c.loop.io, run_client(&c), report_exception);
}

void Worker::launch_next() {
    const int i = next_.fetch_add(1);
    if (i < plan.count)
        start(*clients_[static_cast<std::size_t>(i)]);
}

void Worker::finished_opening(Client& c) {
    c.loop.remove_opening(c);
    if (c.probe)
        return;
    finished_.fetch_add(1, std::memory_order_release);
    launch_next();
}

void Worker::joined(Client& c) {
    if (c.probe) {
        probe_result_.store(-2);
        finished_opening(c);
        c.stage = Stage::ended;
        boost::system::error_code ignored;
        c.socket.cancel(ignored);
        return;
    }
    c.stage = Stage::joined;
    ++c.loop.stats.joined;
    c.loop.stats.join_us.add(static_cast<std::uint64_t>((mono_ns() - c.started_ns) / 1000));
    finished_opening(c);
}

// Marks the client ended; its task notices, frees TLS and closes the socket.
// Cancelling rather than closing here keeps the descriptor, so a write still
// under way cannot reach a new connection that got the same number.
void Worker::fail(Client& c, Failure kind, std::string_view why) {
    if (c.ended())
        return;
    const bool opening = c.stage != Stage::joined;
    c.stage = Stage::ended;
    if (opening) {
        const auto k = static_cast<std::size_t>(kind);
        if (c.probe) {
            probe_result_.store(static_cast<int>(kind));
        } else {
            ++c.loop.stats.failures[k];
            if (!noted_[k].exchange(true))
                std::fprintf(stderr, "shared_load worker %d: first %s failure (%s): %.*s\n", plan.number,
                             std::string(FAILURE_NAMES[k]).c_str(), c.nick.c_str(), static_cast<int>(why.size()),
                             why.data());
        }
        finished_opening(c);
    } else {
        ++c.loop.stats.dropped;
        if (!noted_drop_.exchange(true))
            std::fprintf(stderr, "shared_load worker %d: first joined client to lose its connection (%s): %.*s\n",
                         plan.number, c.nick.c_str(), static_cast<int>(why.size()), why.data());
    }
    boost::system::error_code ignored;
    c.socket.cancel(ignored);
}

// Runs f on every loop's thread and waits for all, bounded.
bool Worker::on_every_loop(const std::function<void(Loop&, std::size_t)>& f) {
    auto done = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        Loop* l = loops_[i].get();
        asio::post(l->io, [l, i, f, done] {
            f(*l, i);
            done->fetch_add(1, std::memory_order_release);
        });
    }
    const auto deadline = Clock::now() + 30s;
    while (done->load(std::memory_order_acquire) < loops_.size()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

LoopStats Worker::collect() {
    auto copies = std::make_shared<std::vector<LoopStats>>(loops_.size());
    const bool ok = on_every_loop([copies](Loop& l, std::size_t i) { (*copies)[i] = l.stats; });
    if (!ok) {
        std::fprintf(stderr, "shared_load worker %d: a loop does not answer\n", plan.number);
        std::_Exit(1);
    }
    LoopStats total;
    for (const auto& s : *copies)
        total.merge(s);
    return total;
}

long long Worker::received() const {
    long long n = 0;
    for (const auto& l : loops_)
        n += l->received.load(std::memory_order_relaxed);
    return n;
}

void Worker::reply(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string faults_fields(const LoopStats& s) {
    return " binary=" + std::to_string(s.binary) + " crlf=" + std::to_string(s.crlf) +
           " bad_frames=" + std::to_string(s.bad_frames) + " close_frames=" + std::to_string(s.close_frames) +
           " ws_pings=" + std::to_string(s.ws_pings) + " irc_pings=" + std::to_string(s.irc_pings) +
           " dropped=" + std::to_string(s.dropped);
}

void Worker::connect_all() {
    const auto start = Clock::now();
    for (int i = 0; i < std::min(plan.in_flight, plan.count); ++i)
        launch_next();
    const auto deadline = start + std::chrono::seconds(options.timeout_s);
    while (finished_.load(std::memory_order_acquire) < plan.count && Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    const double elapsed = seconds_since(start);
    const LoopStats s = collect();
    joined_count_ = s.joined;
    std::string line = "joined complete=" + std::to_string(finished_.load() == plan.count ? 1 : 0) +
                       " elapsed_us=" + std::to_string(static_cast<long long>(elapsed * 1e6)) +
                       " ok=" + std::to_string(s.joined);
    for (std::size_t k = 0; k < FAILURE_KINDS; ++k)
        line += " fail_" + std::string(FAILURE_NAMES[k]) + "=" + std::to_string(s.failures[k]);
    line += faults_fields(s) + " join_hist=" + s.join_us.encode();
    reply(line);
}

void Worker::run_probe() {
    probe_ = std::make_unique<Client>(*this, *loops_[0], -1, "bprobe");
    probe_->probe = true;
    start(*probe_);
    const auto deadline = Clock::now() + std::chrono::seconds(options.client_timeout_s + 5);
    while (probe_result_.load() == -1 && Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    const int r = probe_result_.load();
    reply(std::string("probe result=") +
          (r == -2 ? "joined" : r >= 0 ? std::string(FAILURE_NAMES[static_cast<std::size_t>(r)]) : "nothing"));
}

void Worker::record() {
    on_every_loop([](Loop& l, std::size_t) {
        l.stats.latency_us = Histogram();
        l.received.store(0, std::memory_order_relaxed);
        l.busy_ns.store(0, std::memory_order_relaxed);
    });
    if (options.spin == Spin::delivery)
        for (auto& l : loops_)
            l->spinning.store(true);
    record_ticks_ = cpu_ticks(getpid());
    recording.store(true);
    reply("recording");
}

void Worker::talk(int rate, long long duration_ms) {
    const int talkers = options.talkers;
    const long long lines = std::max(1LL, static_cast<long long>(rate) * duration_ms / 1000);
    const long long gap_ns = 1'000'000'000LL * talkers / rate;
    const long long first_ns = mono_ns() + 20'000'000;
    // The talkers are the first members still joined, each asked on its own
    // loop; only the first worker has them.
    std::vector<Client*> speaking;
    if (plan.first == 0) {
        auto joined = std::make_shared<std::vector<std::vector<Client*>>>(loops_.size());
        const std::size_t look = std::min(clients_.size(), static_cast<std::size_t>(talkers) * 20 + 100);
        on_every_loop([this, joined, look](Loop& l, std::size_t i) {
            for (std::size_t k = 0; k < look; ++k)
                if (&clients_[k]->loop == &l && clients_[k]->stage == Stage::joined)
                    (*joined)[i].push_back(clients_[k].get());
        });
        for (const auto& some : *joined)
            speaking.insert(speaking.end(), some.begin(), some.end());
        std::sort(speaking.begin(), speaking.end(), [](Client* a, Client* b) { return a->index < b->index; });
        if (speaking.size() > static_cast<std::size_t>(talkers))
            speaking.resize(static_cast<std::size_t>(talkers));
    }
    for (std::size_t t = 0; t < speaking.size(); ++t) {
        Client* c = speaking[t];
        const long long mine = lines / talkers + (static_cast<long long>(t) < lines % talkers ? 1 : 0);
        talking_.fetch_add(1);
        asio::co_spawn(c->loop.io,
                       talk_lines(c, static_cast<int>(t), first_ns + static_cast<long long>(t) * 1'000'000'000LL / rate,
                                  gap_ns, mine),
                       report_exception);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(duration_ms) + 30s;
    while (talking_.load(std::memory_order_acquire) > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    long long sent = 0;
    for (Client* c : speaking)
        sent += c->sent_lines;
    own_sent_ = sent;
    reply("sent lines=" + std::to_string(sent));
}

// Waits until this worker's members have every line sent by the others, or
// nothing has arrived for three seconds, bounded.
void Worker::drain(long long total, long long timeout_ms) {
    const long long expected = joined_count_ * total - own_sent_;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeout_ms);
    long long last = -1;
    auto last_change = start;
    for (;;) {
        const long long now = received();
        if (now >= expected || Clock::now() >= deadline || Clock::now() - last_change > 3s)
            break;
        if (now != last) {
            last = now;
            last_change = Clock::now();
        }
        std::this_thread::sleep_for(5ms);
    }
    recording.store(false);
    // The clients' work on the lines: the time in handlers while spinning
    // (the CPU time is then all of it), or else the CPU time.
    long long work_ns = static_cast<long long>(ticks_to_s(cpu_ticks(getpid()) - record_ticks_) * 1e9);
    if (options.spin != Spin::never) {
        work_ns = 0;
        for (auto& l : loops_)
            work_ns += l->busy_ns.load(std::memory_order_relaxed);
    }
    if (options.spin == Spin::delivery)
        for (auto& l : loops_)
            l->spinning.store(false);
    const LoopStats s = collect();
    reply("delivery received=" + std::to_string(s.latency_us.count()) + " expected=" + std::to_string(expected) +
          " work_ns=" + std::to_string(work_ns) +
          faults_fields(s) + " lat_hist=" + s.latency_us.encode());
}

int Worker::serve() {
    reply("ready");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string_view line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        const auto words = split(line, ' ');
        const std::string& command = words[0];
        long long a = 0, b = 0;
        if (command == "connect") {
            connect_all();
        } else if (command == "probe") {
            run_probe();
        } else if (command == "connected") {
            const LoopStats s = collect();
            reply("connected n=" + std::to_string(s.joined - s.dropped));
        } else if (command == "record") {
            record();
        } else if (command == "talk" && words.size() == 3 && parse_number(std::string_view(words[1]), a) &&
                   parse_number(std::string_view(words[2]), b) && a > 0) {
            talk(static_cast<int>(a), b);
        } else if (command == "drain" && words.size() == 3 && parse_number(std::string_view(words[1]), a) &&
                   parse_number(std::string_view(words[2]), b)) {
            drain(a, b);
        } else if (command == "quit") {
            break;
        } else {
            reply("error unknown command " + std::string(line));
        }
    }
    // Dropping the connections all at once, as a window that is closed does:
    // no closing handshakes.
    std::fflush(stdout);
    std::_Exit(0);
}

SSL_CTX* make_client_context(const Options& o, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "SSL_CTX_new: " + openssl_error();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(ctx, o.ca.c_str(), nullptr) != 1) {
        error = "cannot read the CA file " + o.ca + ": " + openssl_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // An idle client keeps no TLS buffers; thousands of them would otherwise
    // cost the load tool more than the server.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    // No read-ahead: TLS takes from memory (the feed), so it would save no
    // syscall, and it would leave bytes in OpenSSL that no record owns yet.
    SSL_CTX_set_read_ahead(ctx, 0);
    return ctx;
}

int worker_main(const Options& o, const WorkerPlan& plan) {
    raise_open_file_limit();
    std::string error;
    SSL_CTX* ctx = make_client_context(o, error);
    if (!ctx) {
        std::printf("error %s\n", error.c_str());
        std::fflush(stdout);
        return 1;
    }
    Worker worker(o, plan, ctx);
    return worker.serve();
}

// ---- Coordinator ----------------------------------------------------------

struct Target {
    std::string name;
    std::vector<unsigned short> ports;  // one per node
    std::vector<int> pids;              // one per node
    int redis_pid = 0;                  // a cluster's Redis, when named
    bool full = false;    // started to hold exactly --clients
    bool origin = false;  // wants an Origin header
};

std::optional<Target> parse_target(std::string_view text) {
    // NAME=PORT:PID[:FLAG,...]
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return std::nullopt;
    Target t;
    t.name = std::string(text.substr(0, eq));
    const auto fields = split(text.substr(eq + 1), ':');
    if (fields.size() < 2 || fields.size() > 3)
        return std::nullopt;
    for (const auto& port_text : split(fields[0], '+')) {
        unsigned short port = 0;
        if (!parse_number(std::string_view(port_text), port))
            return std::nullopt;
        t.ports.push_back(port);
    }
    for (const auto& pid_text : split(fields[1], '+')) {
        int pid = 0;
        if (!parse_number(std::string_view(pid_text), pid))
            return std::nullopt;
        t.pids.push_back(pid);
    }
    if (fields.size() == 3) {
        for (const auto& flag : split(fields[2], ',')) {
            if (flag == "full")
                t.full = true;
            else if (flag == "origin")
                t.origin = true;
            else if (flag.starts_with("redis=") && parse_number(std::string_view(flag).substr(6), t.redis_pid))
                continue;
            else
                return std::nullopt;
        }
    }
    if (t.ports.size() != t.pids.size())
        return std::nullopt;
    return t;
}

// One worker process and the pipes to it.
class WorkerProcess {
public:
    static std::unique_ptr<WorkerProcess> spawn(const std::vector<std::string>& args, std::string& error) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return nullptr;
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            error = std::string("fork: ") + std::strerror(errno);
            return nullptr;
        }
        if (pid == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            execv("/proc/self/exe", argv.data());
            std::fprintf(stderr, "shared_load: exec: %s\n", std::strerror(errno));
            std::_Exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        auto w = std::unique_ptr<WorkerProcess>(new WorkerProcess);
        w->pid_ = pid;
        w->to_ = to_child[1];
        w->from_ = from_child[0];
        return w;
    }

    ~WorkerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(to_);
        close(from_);
    }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next report line, or nothing by the deadline or when the worker is gone.
    std::optional<std::string> receive(Clock::time_point deadline) {
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Asks the worker to drop its connections and waits for it, bounded.
    void finish() {
        send("quit");
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    WorkerProcess() = default;
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

// A target's figures by key (the keys of the report file), and what went wrong.
struct Figures {
    std::map<std::string, double> v;
    std::vector<std::string> notes;
    std::string problem;
};

class Run {
public:
    Run(const Options& o, const Target& t, int workers, int threads) : o_(o), t_(t), workers_(workers), threads_(threads) {}

    Figures run() {
        Figures f;
        f.v["clients"] = o_.clients;
        wait_until_idle_all();
        const long before = rss_kib_all();
        if (before < 0) {
            f.problem = "no process among the target's";
            return f;
        }
        if (!start_workers(f))
            return f;
        if (!connect_join(f))
            return f;
        // Memory once everybody has joined and the server has settled.
        std::this_thread::sleep_for(std::chrono::seconds(o_.idle_s));
        wait_until_idle_all();
        const long after = rss_kib_all();
        f.v["bytes_per_conn"] = (after - before) * 1024.0 / std::max(1.0, f.v["joined"]);
        if (t_.full)
            probe(f);
        delivery(f);
        for (auto& w : workers_list_)
            w->finish();
        workers_list_.clear();
        wait_until_idle_all();
        return f;
    }

private:
    // Over every process of the target.
    long cpu_ticks_all() const {
        long sum = 0;
        for (int pid : t_.pids)
            sum += cpu_ticks(pid);
        return sum;
    }
    long rss_kib_all() const {
        long sum = 0;
        for (int pid : t_.pids) {
            const long rss = read_rss_kib(pid);
            if (rss < 0)
                return -1;
            sum += rss;
        }
        return sum;
    }
    void wait_until_idle_all() const {
        for (int pid : t_.pids)
            wait_until_idle(pid);
        if (t_.redis_pid != 0)
            wait_until_idle(t_.redis_pid);
    }

    // One report from every worker, each beginning with `word`.
    std::optional<std::vector<std::string>> gather(const std::string& word, Clock::time_point deadline, Figures& f) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < workers_list_.size(); ++i) {
            auto line = workers_list_[i]->receive(deadline);
            if (!line || !line->starts_with(word)) {
                f.problem = "worker " + std::to_string(i) + (line ? " answered: " + *line : " gave no " + word + " report in time");
                return std::nullopt;
            }
            lines.push_back(*line);
        }
        return lines;
    }

    bool send_all(const std::string& command, Figures& f) {
        for (auto& w : workers_list_)
            if (!w->send(command)) {
                f.problem = "a worker is gone";
                return false;
            }
        return true;
    }

    bool start_workers(Figures& f) {
        const int n = o_.clients;
        int first = 0;
        for (int k = 0; k < workers_; ++k) {
            const int count = n / workers_ + (k < n % workers_ ? 1 : 0);
            const int in_flight = std::max(1, o_.in_flight / workers_ + (k < o_.in_flight % workers_ ? 1 : 0));
            std::vector<std::string> args = {"shared_load", "--worker", std::to_string(k),
                                             "--port", std::to_string(t_.ports[static_cast<std::size_t>(k) % t_.ports.size()]),
                                             "--first", std::to_string(first),
                                             "--count", std::to_string(count),
                                             "--in-flight", std::to_string(in_flight),
                                             "--threads", std::to_string(threads_),
                                             "--talkers", std::to_string(o_.talkers),
                                             "--client-timeout-s", std::to_string(o_.client_timeout_s),
                                             "--timeout-s", std::to_string(o_.timeout_s),
                                             "--sources", std::to_string(o_.sources),
                                             "--host", o_.host, "--ca", o_.ca};
            if (t_.origin) {
                args.push_back("--origin");
                args.push_back(o_.origin.empty() ? "https://" + o_.host : o_.origin);
            }
            if (o_.answer_ping)
                args.push_back("--answer-ping");
            args.push_back("--spin");
            args.push_back(std::string(SPIN_NAMES[static_cast<std::size_t>(o_.spin)]));
            std::string error;
            auto w = WorkerProcess::spawn(args, error);
            if (!w) {
                f.problem = error;
                return false;
            }
            workers_list_.push_back(std::move(w));
            first += count;
        }
        return gather("ready", Clock::now() + 30s, f).has_value();
    }

    bool connect_join(Figures& f) {
        const long ticks = cpu_ticks_all();
        const auto start = Clock::now();
        if (!send_all("connect", f))
            return false;
        auto lines = gather("joined", start + std::chrono::seconds(o_.timeout_s + 30), f);
        if (!lines)
            return false;
        f.v["join_s"] = seconds_since(start);
        const double cpu_s = ticks_to_s(cpu_ticks_all() - ticks);
        Histogram join;
        std::array<long long, FAILURE_KINDS> failures{};
        bool complete = true;
        long long joined = 0;
        for (const auto& line : *lines) {
            const auto fields = fields_of(line);
            complete = complete && field_number(fields, "complete") == 1;
            joined += field_number(fields, "ok");
            for (std::size_t k = 0; k < FAILURE_KINDS; ++k)
                failures[k] += field_number(fields, "fail_" + std::string(FAILURE_NAMES[k]));
            if (auto h = Histogram::decode(fields.count("join_hist") ? fields.at("join_hist") : ""))
                join.merge(*h);
        }
        take_faults(f, *lines);
        f.v["joined"] = static_cast<double>(joined);
        f.v["join_cpu_ms"] = joined > 0 ? cpu_s * 1e3 / static_cast<double>(joined) : 0;
        f.v["join_cores_busy"] = f.v["join_s"] > 0 ? cpu_s / f.v["join_s"] : 0;
        f.v["join_p50_ms"] = join.percentile(0.50) / 1000;
        f.v["join_p99_ms"] = join.percentile(0.99) / 1000;
        long long failed = 0, other = 0;
        std::string kinds;
        for (std::size_t k = 0; k < FAILURE_KINDS; ++k) {
            failed += failures[k];
            if (k <= static_cast<std::size_t>(Failure::timeout))
                f.v["failed_" + std::string(FAILURE_NAMES[k])] = static_cast<double>(failures[k]);
            else
                other += failures[k];
            if (k > static_cast<std::size_t>(Failure::timeout) && failures[k])
                kinds += " " + std::string(FAILURE_NAMES[k]) + "=" + std::to_string(failures[k]);
        }
        f.v["failed"] = static_cast<double>(failed);
        f.v["failed_other"] = static_cast<double>(other);
        if (!kinds.empty())
            f.notes.push_back("other failures:" + kinds);
        if (!complete) {
            f.problem = "connect+join did not finish within " + std::to_string(o_.timeout_s) + " s";
            return false;
        }
        if (joined < 2) {
            f.problem = "fewer than two clients joined";
            return false;
        }
        return true;
    }

    void probe(Figures& f) {
        // Only a full server must refuse; one whose clients left has room.
        if (!send_all("connected", f))
            return;
        const auto counts = gather("connected", Clock::now() + 40s, f);
        if (!counts)
            return;
        long long connected = 0;
        for (const auto& line : *counts)
            connected += field_number(fields_of(line), "n");
        if (connected != o_.clients) {
            f.notes.push_back("one client beyond the limit: not tried, " + std::to_string(connected) + " of " +
                              std::to_string(o_.clients) + " clients still connected");
            return;
        }
        if (!workers_list_[0]->send("probe")) {
            f.problem = "a worker is gone";
            return;
        }
        const auto line = workers_list_[0]->receive(Clock::now() + std::chrono::seconds(o_.client_timeout_s + 15));
        const std::string result = line ? fields_of(*line)["result"] : "no answer";
        if (result == "http503") {
            f.notes.push_back("one client beyond the limit: HTTP 503, as it should");
        } else {
            f.notes.push_back("one client beyond the limit: " + result + ", where HTTP 503 was due");
            f.problem = result == "joined" ? "the server took a client beyond its limit"
                                           : "the server did not answer a client beyond its limit with HTTP 503";
        }
    }

    void delivery(Figures& f) {
        if (!send_all("record", f) || !gather("recording", Clock::now() + 40s, f))
            return;
        const long ticks = cpu_ticks_all();
        const long redis_ticks = t_.redis_pid != 0 ? cpu_ticks(t_.redis_pid) : 0;
        const auto start = Clock::now();
        const long long duration_ms = static_cast<long long>(o_.duration_s) * 1000;
        if (!send_all("talk " + std::to_string(o_.rate) + " " + std::to_string(duration_ms), f))
            return;
        auto sent_lines = gather("sent", start + std::chrono::milliseconds(duration_ms) + 40s, f);
        if (!sent_lines)
            return;
        long long sent = 0;
        for (const auto& line : *sent_lines)
            sent += field_number(fields_of(line), "lines");
        if (sent == 0) {
            f.problem = "no line was sent: no talker was still connected";
            return;
        }
        const long long drain_ms = static_cast<long long>(o_.drain_s) * 1000;
        if (!send_all("drain " + std::to_string(sent) + " " + std::to_string(drain_ms), f))
            return;
        auto lines = gather("delivery", Clock::now() + std::chrono::milliseconds(drain_ms) + 40s, f);
        if (!lines)
            return;
        const double elapsed = seconds_since(start);
        const double cpu_s = ticks_to_s(cpu_ticks_all() - ticks);
        const double redis_cpu_s = t_.redis_pid != 0 ? ticks_to_s(cpu_ticks(t_.redis_pid) - redis_ticks) : 0;
        Histogram latency;
        long long received = 0, tool_ns = 0;
        for (const auto& line : *lines) {
            const auto fields = fields_of(line);
            received += field_number(fields, "received");
            tool_ns += field_number(fields, "work_ns");
            if (auto h = Histogram::decode(fields.count("lat_hist") ? fields.at("lat_hist") : ""))
                latency.merge(*h);
        }
        take_faults(f, *lines);
        const long long expected = sent * (static_cast<long long>(f.v["joined"]) - 1);
        f.v["lines_sent"] = static_cast<double>(sent);
        f.v["expected"] = static_cast<double>(expected);
        f.v["received"] = static_cast<double>(received);
        f.v["lost"] = static_cast<double>(expected - received);
        f.v["lat_p50_ms"] = latency.percentile(0.50) / 1000;
        f.v["lat_p99_ms"] = latency.percentile(0.99) / 1000;
        f.v["lat_max_ms"] = static_cast<double>(latency.max()) / 1000;
        f.v["deliveries_per_s"] = elapsed > 0 ? static_cast<double>(received) / elapsed : 0;
        f.v["cpu_us_per_line"] = received > 0 ? cpu_s * 1e6 / static_cast<double>(received) : 0;
        f.v["cores_busy"] = elapsed > 0 ? cpu_s / elapsed : 0;
        if (t_.redis_pid != 0) {
            f.v["redis_us_per_line"] = received > 0 ? redis_cpu_s * 1e6 / static_cast<double>(received) : 0;
            f.v["redis_cores_busy"] = elapsed > 0 ? redis_cpu_s / elapsed : 0;
        }
        // What the clients spent on the same lines: near one core per client
        // thread, the latency is theirs rather than the server's.
        f.v["tool_us_per_line"] = received > 0 ? static_cast<double>(tool_ns) / 1e3 / static_cast<double>(received) : 0;
        f.v["tool_cores_busy"] = elapsed > 0 ? static_cast<double>(tool_ns) / 1e9 / elapsed : 0;
        f.v["tool_threads"] = static_cast<double>(workers_ * threads_);
    }

    // The workers count faults from their start, so the latest reports hold
    // all of them so far.
    static void take_faults(Figures& f, const std::vector<std::string>& lines) {
        long long binary = 0, crlf = 0, frames = 0, dropped = 0, pings = 0;
        for (const auto& line : lines) {
            const auto fields = fields_of(line);
            binary += field_number(fields, "binary");
            crlf += field_number(fields, "crlf");
            frames += field_number(fields, "bad_frames") + field_number(fields, "close_frames");
            dropped += field_number(fields, "dropped");
            pings += field_number(fields, "irc_pings");
        }
        f.v["binary_messages"] = static_cast<double>(binary);
        f.v["crlf_messages"] = static_cast<double>(crlf);
        f.v["bad_frames"] = static_cast<double>(frames);
        f.v["dropped"] = static_cast<double>(dropped);
        f.v["irc_pings"] = static_cast<double>(pings);
    }

    const Options& o_;
    Target t_;
    int workers_;
    int threads_;
    std::vector<std::unique_ptr<WorkerProcess>> workers_list_;
};

// ---- Output ---------------------------------------------------------------

struct Row {
    std::string key;
    std::string label;
    int digits;
};

std::vector<Row> rows() {
    return {
        {"joined", "clients joined", 0},
        {"join_s", "connect+join of all clients (s)", 2},
        {"join_p50_ms", "  one client, connect to 366: p50 (ms)", 1},
        {"join_p99_ms", "  one client, connect to 366: p99 (ms)", 1},
        {"join_cpu_ms", "  server CPU per client joined (ms)", 3},
        {"join_cores_busy", "  server CPUs busy while joining", 2},
        {"failed", "failed to join", 0},
        {"failed_http503", "  HTTP 503", 0},
        {"failed_refused", "  connection refused", 0},
        {"failed_closed", "  closed by the server", 0},
        {"failed_timeout", "  time-out", 0},
        {"failed_other", "  other (connect, TLS, HTTP, nick, JOIN)", 0},
        {"bytes_per_conn", "server memory per connection (bytes)", 0},
        {"lat_p50_ms", "delivery latency p50 (ms)", 2},
        {"lat_p99_ms", "delivery latency p99 (ms)", 2},
        {"lat_max_ms", "delivery latency max (ms)", 2},
        {"deliveries_per_s", "deliveries/s", 0},
        {"lost", "lines lost", 0},
        {"cpu_us_per_line", "server CPU per delivered line (us)", 3},
        {"cores_busy", "server CPUs busy while delivering", 2},
        {"redis_us_per_line", "Redis CPU per delivered line (us)", 3},
        {"redis_cores_busy", "Redis CPUs busy while delivering", 2},
        {"tool_us_per_line", "load tool work per delivered line (us)", 3},
        {"tool_cores_busy", "load tool threads busy working", 2},
        {"tool_threads", "load tool threads", 0},
        {"binary_messages", "binary messages (the window ignores them)", 0},
        {"crlf_messages", "text messages holding CR or LF", 0},
        {"bad_frames", "bad frames and close frames", 0},
        {"dropped", "joined clients disconnected", 0},
        {"irc_pings", "IRC PING lines received", 0},
    };
}

constexpr int LABEL_WIDTH = 44;

void print_run(const std::vector<Target>& targets, const std::vector<Figures>& results) {
    std::printf("%-*s", LABEL_WIDTH, "");
    for (const auto& t : targets)
        std::printf("%16s", t.name.c_str());
    std::printf("\n");
    for (const Row& row : rows()) {
        std::printf("%-*s", LABEL_WIDTH, row.label.c_str());
        for (const auto& f : results) {
            const auto it = f.v.find(row.key);
            std::printf("%16s", it == f.v.end() ? "-" : fixed(it->second, row.digits).c_str());
        }
        std::printf("\n");
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const auto& note : results[i].notes)
            std::printf("%s: %s\n", targets[i].name.c_str(), note.c_str());
        if (!results[i].problem.empty())
            std::printf("%s: PROBLEM: %s\n", targets[i].name.c_str(), results[i].problem.c_str());
    }
}

void write_report(const std::string& path, const std::vector<Target>& targets, const std::vector<Figures>& results,
                  const std::string& load_start, const std::string& load_end) {
    std::ofstream out(path);
    out << "machine\tload_start\t" << load_start << "\n";
    out << "machine\tload_end\t" << load_end << "\n";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (const auto& [key, value] : results[i].v)
            out << targets[i].name << '\t' << key << '\t' << fixed(value, 6) << '\n';
        if (!results[i].problem.empty())
            out << targets[i].name << "\tproblem\t" << results[i].problem << '\n';
    }
}

// Medians and ranges over several runs' reports, side by side.
int summary(int count, char** files) {
    std::vector<std::string> names;
    std::map<std::pair<std::string, std::string>, std::vector<double>> values;
    std::vector<std::string> loads, problems;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", files[i]);
            return 2;
        }
        std::string line;
        std::string start, end;
        while (std::getline(in, line)) {
            const auto parts = split(line, '\t');
            if (parts.size() != 3)
                continue;
            if (parts[0] == "machine") {
                (parts[1] == "load_start" ? start : end) = parts[2];
                continue;
            }
            if (std::find(names.begin(), names.end(), parts[0]) == names.end())
                names.push_back(parts[0]);
            if (parts[1] == "problem") {
                problems.push_back(std::string(files[i]) + ": " + parts[0] + ": " + parts[2]);
                continue;
            }
            double v = 0;
            if (parse_number(std::string_view(parts[2]), v))
                values[{parts[0], parts[1]}].push_back(v);
        }
        loads.push_back(start + " -> " + end);
    }
    int clients = 0;
    for (const auto& name : names)
        if (auto it = values.find({name, "clients"}); it != values.end() && !it->second.empty())
            clients = static_cast<int>(it->second.front());
    std::printf("%d clients, %d runs: median (lowest-highest)\n", clients, count);
    constexpr int WIDTH = 28;
    std::printf("%-*s", LABEL_WIDTH, "");
    for (const auto& name : names)
        std::printf("%*s", WIDTH, name.c_str());
    std::printf("\n");
    for (const Row& row : rows()) {
        std::printf("%-*s", LABEL_WIDTH, row.label.c_str());
        for (const auto& name : names) {
            auto it = values.find({name, row.key});
            if (it == values.end() || it->second.empty()) {
                std::printf("%*s", WIDTH, "-");
                continue;
            }
            std::vector<double> v = it->second;
            std::sort(v.begin(), v.end());
            const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            const std::string cell = fixed(median, row.digits) + " (" + fixed(v.front(), row.digits) + "-" +
                                     fixed(v.back(), row.digits) + ")";
            std::printf("%*s", WIDTH, cell.c_str());
        }
        std::printf("\n");
    }
    std::printf("load average (1, 5, 15 min) at start -> end of each run:\n");
    for (const auto& l : loads)
        std::printf("  %s\n", l.c_str());
    for (const auto& p : problems)
        std::printf("PROBLEM: %s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

// The arithmetic the figures rest on; each check can fail.
int self_check() {
    int failures = 0;
    auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            std::printf("self-check failed: %s\n", what.c_str());
            ++failures;
        }
    };
    for (int i = 0; i + 1 < Histogram::BUCKETS; ++i) {
        const auto lo = Histogram::lower(i), hi = Histogram::lower(i + 1) - 1;
        check(Histogram::index(lo) == i && Histogram::index(hi) == i, "bucket " + std::to_string(i) + " bounds");
        check(static_cast<double>(hi - lo) <= static_cast<double>(lo) / 32 + 1e-9, "bucket " + std::to_string(i) + " width");
    }
    Histogram low, high, all;
    for (std::uint64_t us = 1; us <= 100000; ++us) {
        (us <= 50000 ? low : high).add(us);
        all.add(us);
    }
    auto near = [](double got, double want) { return std::abs(got - want) <= want * 0.032; };
    check(near(all.percentile(0.5), 50000) && near(all.percentile(0.99), 99000), "percentiles of 1..100000 us");
    check(all.max() == 100000, "maximum");
    const auto decoded_low = Histogram::decode(low.encode());
    const auto decoded_high = Histogram::decode(high.encode());
    check(decoded_low && decoded_high, "decoding an encoded histogram");
    if (decoded_low && decoded_high) {
        Histogram merged = *decoded_low;
        merged.merge(*decoded_high);
        check(merged.count() == all.count() && merged.max() == all.max() && merged.encode() == all.encode(),
              "merged halves equal the whole");
    }
    // RFC 6455, section 1.3.
    check(websocket_accept("dGhlIHNhbXBsZSBub25jZQ==") == "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "Sec-WebSocket-Accept");
    check(param(":srv 366 b7 #danmark :End of /NAMES list.", 1) == "#danmark" &&
              param("@t=1 :n!u@h PRIVMSG #danmark :1 2 3", 1) == "1 2 3" && command_of("PING :x") == "PING",
          "IRC parameters");
    const std::string text = delivery_text(3, 12, 123456789);
    check(text.size() == std::string("PRIVMSG #danmark :").size() + TEXT_BYTES, "delivery text length");
    std::printf("self-check: %s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "--summary")
        return summary(argc - 2, argv + 2);
    if (argc > 1 && std::string_view(argv[1]) == "--self-check")
        return self_check();

    Options options;
    std::vector<Target> targets;
    WorkerPlan plan;
    bool worker = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](auto& out) {
            if (!value || !parse_number(std::string_view(value), out)) {
                std::fprintf(stderr, "%s needs a number\n", argv[i]);
                std::exit(2);
            }
            ++i;
        };
        auto text = [&](std::string& out) {
            if (!value) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            out = value;
            ++i;
        };
        if (arg == "--target" && value) {
            auto t = parse_target(value);
            if (!t) {
                std::fprintf(stderr, "--target NAME=PORT:PID[:FLAG,...] (flags: full origin)\n");
                return 2;
            }
            targets.push_back(*t);
            ++i;
        } else if (arg == "--worker") { worker = true; number(plan.number); }
        else if (arg == "--port") number(plan.port);
        else if (arg == "--first") number(plan.first);
        else if (arg == "--count") number(plan.count);
        else if (arg == "--clients") number(options.clients);
        else if (arg == "--in-flight") number(options.in_flight);
        else if (arg == "--workers") number(options.workers);
        else if (arg == "--threads") number(options.threads);
        else if (arg == "--rate") number(options.rate);
        else if (arg == "--talkers") number(options.talkers);
        else if (arg == "--duration-s") number(options.duration_s);
        else if (arg == "--idle-s") number(options.idle_s);
        else if (arg == "--drain-s") number(options.drain_s);
        else if (arg == "--client-timeout-s") number(options.client_timeout_s);
        else if (arg == "--timeout-s") number(options.timeout_s);
        else if (arg == "--sources") number(options.sources);
        else if (arg == "--host") text(options.host);
        else if (arg == "--ca") text(options.ca);
        else if (arg == "--origin") text(options.origin);
        else if (arg == "--report") text(options.report);
        else if (arg == "--answer-ping") options.answer_ping = true;
        else if (arg == "--spin" && value) {
            const auto at = std::find(SPIN_NAMES.begin(), SPIN_NAMES.end(), std::string_view(value));
            if (at == SPIN_NAMES.end()) {
                std::fprintf(stderr, "--spin never|delivery|always\n");
                return 2;
            }
            options.spin = static_cast<Spin>(at - SPIN_NAMES.begin());
            ++i;
        }
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (options.ca.empty() || options.in_flight < 1 || options.rate < 1 || options.talkers < 1 ||
        options.duration_s < 1 || options.sources < 1 || options.sources > 254 || options.client_timeout_s < 1) {
        std::fprintf(stderr, "usage: shared_load --ca CA.pem --target NAME=PORT:PID[:FLAG,...] [--target ...] [options]\n");
        return 2;
    }
    if (worker) {
        plan.in_flight = options.in_flight;
        plan.threads = std::max(1, options.threads);
        return worker_main(options, plan);
    }
    if (targets.empty() || options.clients < 2) {
        std::fprintf(stderr, "usage: shared_load --ca CA.pem --target NAME=PORT:PID[:FLAG,...] [--target ...] [options]\n");
        return 2;
    }
    // As few workers as hold the clients, or a few more when that lets the
    // threads fill the CPUs: a line reaches every member at once, and each
    // thread takes its members' copies one after another.
    const int cpus = usable_cpus();
    int workers = options.workers;
    if (workers <= 0) {
        const int fewest = (options.clients + MAX_PER_WORKER - 1) / MAX_PER_WORKER;
        workers = fewest;
        for (int w = fewest; w <= std::max(fewest, cpus); ++w)
            if (w * (cpus / w) > workers * (cpus / workers))
                workers = w;
    }
    if ((options.clients + workers - 1) / workers > MAX_PER_WORKER || workers > options.clients) {
        std::fprintf(stderr, "--workers %d: at most %d clients per worker, at least one each\n", workers, MAX_PER_WORKER);
        return 2;
    }
    if (options.talkers > options.clients / workers) {
        std::fprintf(stderr, "--talkers: all talkers must fit in the first worker\n");
        return 2;
    }
    // Spinning loops must not outnumber the CPUs, or a loop waits for a CPU
    // with its members' lines unread.
    const int threads = options.threads > 0 ? options.threads : std::max(1, cpus / workers);
    raise_open_file_limit();

    const std::string load_start = load_average();
    std::printf("load average at start: %s\n", load_start.c_str());
    std::printf("%d clients over %d worker(s) x %d thread(s), %d in flight; delivery: %d lines/s from %d talker(s) "
                "for %d s\n",
                options.clients, workers, threads, options.in_flight, options.rate, options.talkers, options.duration_s);
    std::fflush(stdout);
    std::vector<Figures> results;
    for (const auto& t : targets) {
        std::fprintf(stderr, "running against %s (port %u, pid %d, %zu processes)...\n", t.name.c_str(), t.ports[0],
                     t.pids[0], t.pids.size());
        Run run(options, t, workers, threads);
        results.push_back(run.run());
    }
    const std::string load_end = load_average();
    print_run(targets, results);
    std::printf("load average at end: %s\n", load_end.c_str());
    if (!options.report.empty())
        write_report(options.report, targets, results, load_start, load_end);
    for (const auto& f : results)
        if (!f.problem.empty())
            return 1;
    return 0;
}
