// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "gateway/shared_server.hpp"

#include "base/process_resources.hpp"
#include "base/report.hpp"
#include "db/store.hpp"
#include "gateway/gateway.hpp"
#include "gateway/session.hpp"
#include "gateway/tls_memory.hpp"
#include "server/listener.hpp"

#if defined(SNAKKO_CLUSTER)
#include "cluster/redis_node.hpp"
#endif

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace snakko::gateway {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors come back as the first element of the tuple instead of being thrown, which is why each
// loop below tests ec itself after a wait.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Descriptors the process needs besides its clients: the store and its log,
// standard error, the listener, the runtime's own.
constexpr std::size_t RESERVED_FILES = 32;
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
// A full server still answers 503 to this many more, then closes at once.
std::size_t refusal_room(std::size_t max_connections) { return std::max<std::size_t>(64, max_connections / 50); }

// u8string() gives UTF-8 on each platform, whereas string() would follow the narrow code page on
// Windows. In C++20 its characters are char8_t, so they are copied one by one into a plain string
// for the log and error texts.
std::string utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Divides by 1024 twice and keeps one decimal: 157286400 bytes become "150.0 MB". Even the largest
// 64-bit count needs under 20 characters, so the buffer cannot cut the text short.
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// A named host gets one attempt and its error is final. With no host, the IPv4 attempt is made
// only after "::" failed, and if both fail the caller sees the first error, not the second.
asio::awaitable<Result<tcp::acceptor>> listen(asio::any_io_executor ex, const SharedOptions& options) {
    if (!options.listen_host.empty()) {
        auto bound = co_await server::bind_listener(ex, options.listen_host, options.listen_port);
        co_return bound;
    }
    // Every address: IPv6 with IPv4 beside it, or IPv4 alone on a machine
    // without IPv6.
    auto dual = co_await server::bind_listener(ex, "::", options.listen_port);
    if (dual)
        co_return dual;
    auto v4 = co_await server::bind_listener(ex, "0.0.0.0", options.listen_port);
    if (v4)
        co_return v4;
    co_return dual.error();
}

// How many connections are served, and beyond how many (answered 503
// meanwhile) a new one is closed at once.
struct Capacity {
    std::size_t served = 0;
    std::size_t ceiling = 0;
};

// Runs until the acceptor fails for good or the wait is cancelled. Each socket is checked in a
// fixed order: the ceiling, then the served limit, then the peer's address. Whatever passes is
// handed to start_session with an Entry that records the outcome. The acceptor is borrowed, so the
// caller must keep it alive until this coroutine has ended.
asio::awaitable<Result<>> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<Gateway> gateway,
                                      asio::any_io_executor base, Capacity capacity) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor);
    server::ConnectionId counter = 0;
    const std::size_t max_connections = capacity.served;
    const std::size_t ceiling = capacity.ceiling;
    Clock::time_point full_reported{};
    for (;;) {
        // The new socket is created on an executor of its own rather than the loop's, because
        // start_session runs the connection's task on the socket's executor.
        auto [ec, socket] = co_await acceptor.async_accept(server::connection_executor(base), use_tuple);
        // Cancellation is the normal end, reached when another task of the group in
        // run_shared_server finishes first, so it counts as success.
        if (ec == asio::error::operation_aborted)
            co_return Result<>{};
        // Only that one connection is lost, so the next accept follows without a pause.
        if (ec && server::is_vanished_connection(ec))
            continue;
        // Such an error may still be there on an immediate retry, so the loop rests for
        // ACCEPT_PAUSE instead of spinning.
        if (ec && server::is_passing_accept_error(ec)) {
            pause.expires_after(ACCEPT_PAUSE);
            co_await pause.async_wait(use_tuple);
            continue;
        }
        if (ec)
            co_return fail("accept: " + ec.message());

        const std::size_t open = gateway->stats.connections.load();
        // Beyond the ceiling even a 503 is too dear: it would take a TLS handshake and hold a
        // descriptor meanwhile. No id is used up and nothing is logged.
        if (open >= ceiling) {
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        Entry entry;
        entry.id = ++counter;
        // Between served and ceiling the connection still gets a session, but only to be refused.
        entry.full = open >= max_connections;
        const auto now = Clock::now();
        if (entry.full) {
            // At most one such line a minute, however many connections are turned away.
            if (now - full_reported >= std::chrono::minutes(1)) {
                full_reported = now;
                report_line("Full: " + std::to_string(open) + " connections; new ones are answered 503");
            }
            entry.admission = Admission::dropped;  // nothing to count for it
        } else {
            // The peer may already have gone, in which case its address can't be read. The socket
            // then closes itself when it goes out of scope, and its id is simply skipped.
            boost::system::error_code peer_error;
            const auto peer = socket.remote_endpoint(peer_error);
            if (peer_error)
                continue;
            if (gateway->trusts(peer.address())) {
                // All clients behind a proxy share its address, so counting them here would limit
                // them as if they were one. With forwarded or full set, the value dropped is only
                // a filler and does not mean that the address was turned away.
                entry.forwarded = true;
                entry.admission = Admission::dropped;  // admitted once the request names the client
            } else {
                entry.address = address_key(peer.address());
                // Only dropped ends the connection here. Any other answer travels in the entry for
                // the session to act on.
                entry.admission = gateway->addresses.admit(entry.address, now);
                if (entry.admission == Admission::dropped) {
                    boost::system::error_code ignored;
                    socket.close(ignored);
                    continue;
                }
            }
        }
        boost::system::error_code ignored;
        // Messages are single short lines, which Nagle's algorithm could hold back while waiting
        // for an acknowledgement. A failure costs only speed, so it is ignored.
        socket.set_option(tcp::no_delay(true), ignored);
        start_session(std::move(socket), gateway, entry);
    }
}

// Returns the reason for the log line at the end. A failed wait also returns, as "error: ...", and
// so stops the server too.
asio::awaitable<std::string> wait_for_stop(asio::any_io_executor ex) {
    asio::signal_set signals(ex, SIGINT, SIGTERM);
    auto [ec, number] = co_await signals.async_wait(use_tuple);
    if (ec)
        co_return "error: " + ec.message();
    co_return number == SIGTERM ? "SIGTERM" : "SIGINT";
}

// A renewed certificate is put in place and the server told with SIGHUP: new
// connections get it, the open ones keep theirs.
asio::awaitable<void> reload_certificates(asio::any_io_executor ex, std::shared_ptr<Gateway> gateway) {
#if defined(SIGHUP)
    // One set serves the whole loop: asio queues a signal that arrives while a reload is running,
    // so it is picked up by the next wait. While the set exists, SIGHUP also no longer ends the
    // process, as it would by default.
    asio::signal_set signals(ex, SIGHUP);
    for (;;) {
        auto [ec, number] = co_await signals.async_wait(use_tuple);
        (void)number;
        if (ec)
            co_return;
        // Certificate and key are loaded completely before anything is replaced, so a bad or
        // half-written pair leaves the running server as it was.
        auto context = load_tls_context(gateway->options.cert, gateway->options.key);
        if (!context) {
            report_line("Certificate reload refused, keeping the current one: " + context.error().text);
            continue;
        }
        gateway->tls.set(*context);
        report_line("Certificate reloaded: " + describe_certificate(*context));
    }
#else
    // No such signal here: the certificate is loaded at start only.
    asio::steady_timer never(ex, asio::steady_timer::time_point::max());
    // The task must not return: it is one of a group in which the first to finish ends the server.
    co_await never.async_wait(use_tuple);
#endif
}

// Logs one line per summary interval. The line counters run from the start of the server, so the
// last values are kept and subtracted: 1200 at the previous summary and 1500 now give "300 lines
// in".
asio::awaitable<void> report_summaries(asio::any_io_executor ex, std::shared_ptr<Gateway> gateway) {
    asio::steady_timer timer(ex);
    std::uint64_t lines_in = 0;
    std::uint64_t lines_out = 0;
    for (;;) {
        timer.expires_after(std::chrono::duration_cast<Clock::duration>(gateway->options.summary_interval));
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec)
            co_return;
        // The summary's timer also serves to clear out the address table, so that needs no task of
        // its own.
        gateway->addresses.prune(Clock::now());
        // Each counter is read once, and the same value is printed and remembered. Lines that
        // arrive in between fall into the next summary rather than getting lost.
        const std::uint64_t in = gateway->stats.lines_in.load();
        const std::uint64_t out = gateway->stats.lines_out.load();
        report_line("Summary: " + std::to_string(gateway->stats.connections.load()) + " connections, " +
                    std::to_string(gateway->stats.registered.load()) + " registered, " +
                    std::to_string(in - lines_in) + " lines in, " + std::to_string(out - lines_out) +
                    " lines out, " + megabytes(resident_memory_bytes()) + " resident");
        lines_in = in;
        lines_out = out;
    }
}

// Every connection is told and closed; those that do not finish their close
// handshake in time are cut off.
asio::awaitable<void> close_connections(asio::any_io_executor ex, Gateway& gateway) {
    gateway.stopping = true;
    stop_sessions(gateway);
    asio::steady_timer timer(ex);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(gateway.options.stop_timeout);
    // stop_sessions does not wait, so the connection count is polled every 20 ms. The loop ends at
    // zero or at the deadline, and the caller reads the count again to see what was left.
    while (gateway.stats.connections.load() != 0 && Clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(use_tuple);
    }
}

struct OpenedStore {
    db::Store store;
    std::string where;  // for the start line
};

// The SQLite file in the data folder, or the PostgreSQL database of --store.
Result<OpenedStore> open_store(const SharedOptions& options) {
    if (!options.store.empty()) {
        auto store = db::open_store_at(options.store);
        if (!store)
            return fail("--store: " + store.error().text);
        // The start line shows the printable form of the location, not the option as it was typed.
        return OpenedStore{std::move(*store), "store " + db::printable_location(options.store)};
    }
    auto path = db::database_path(options.data);
    if (!path)
        return fail("data folder " + utf8(options.data) + ": " + path.error().text);
    auto store = db::open_store(*path);
    if (!store)
        return store.error();
    // Applies to the SQLite file only. A refusal fails the start instead of running on in another
    // journal mode.
    if (auto wal = store->use_write_ahead_log(); !wal)
        return fail("data folder " + utf8(options.data) + ": " + wal.error().text);
    return OpenedStore{std::move(*store), "data in " + utf8(*path)};
}

}  // namespace

// GCC 12 inlines the coroutine frame's allocation into this function and then
// misreads asio's matching aligned operator delete as a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Runs the server from start to stop: it checks the options, listens, loads the certificate and
// the store, builds the shared state and then waits on four tasks together. A failure on the way
// returns an error before a single connection is accepted. When one of the tasks ends, the
// listener is closed first, then the connections, then the cluster node.
asio::awaitable<Result<>> run_shared_server(SharedOptions options, std::function<void(unsigned short)> on_listening) {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;

    std::vector<asio::ip::address> proxies;
    for (const std::string& text : options.trusted_proxies) {
        boost::system::error_code ec;
        proxies.push_back(asio::ip::make_address(text, ec));
        if (ec)
            co_return fail("--trusted-proxy: \"" + text + "\" is not an IP address");
    }
    // First of all, before OpenSSL allocates anything.
    keep_tls_buffers_per_thread();
    // Raised before anything is opened. The result is used further down to fit the capacity to the
    // descriptors really available.
    const auto open_files = raise_open_file_limit();
    ignore_broken_pipes();

    // Comes before the store, so a start on a port already in use fails without opening the
    // database.
    auto acceptor = co_await listen(ex, options);
    if (!acceptor)
        co_return acceptor.error();
    auto context = load_tls_context(options.cert, options.key);
    if (!context)
        co_return context.error();
    auto store = open_store(options);
    if (!store)
        co_return store.error();
    // The rooms must be read now, because the store is moved into the shared state below. Only
    // store->where is used after that.
    auto rooms = store->store.load_rooms();
    if (!rooms)
        co_return rooms.error();

    server::ServerRules rules;
    rules.max_channels = options.max_channels;
    rules.channels_per_user = options.channels_per_user;
    rules.quiet_joins_above = options.quiet_joins_above;
    rules.large_names = options.large_names;
    auto shared = std::make_shared<server::SharedState>(server::make_state(std::move(store->store), *rooms, rules));
    std::string cluster_text;
#if defined(SNAKKO_CLUSTER)
    std::unique_ptr<cluster::Node> node;
    if (!options.cluster.empty()) {
        auto address = cluster::parse_redis_url(options.cluster);
        if (!address)
            co_return fail("--cluster: " + address.error().text);
        auto started = cluster::start_node(*address, shared, asio::make_strand(ex));
        if (!started)
            co_return fail("--cluster: " + started.error().text);
        node = std::move(*started);
        // A borrowed pointer: the node stays owned here, so the pointer has to be cleared before
        // the node is destroyed.
        shared->state.cluster = &node->link();
        cluster_text = ", node " + node->name() + " of the cluster on Redis at " + address->host + ":" +
                       std::to_string(address->port);
    }
#else
    if (!options.cluster.empty())
        co_return fail("--cluster: this build runs alone only");
#endif

    // With 10000 connections, refusal_room gives max(64, 200) = 200, so the ceiling is 10200.
    Capacity capacity{options.max_connections, options.max_connections + refusal_room(options.max_connections)};
    if (open_files) {
        // Descriptors left for clients, at least one. A limit of 1024 leaves 1024 - 32 = 992.
        const std::size_t room = std::max<std::size_t>(1, *open_files > RESERVED_FILES ? *open_files - RESERVED_FILES : 1);
        // With a room of 992 and 10000 wanted, both numbers become 992, so nothing is left for 503
        // answers and further connections are closed at once. With 1000 wanted and a room of 1018,
        // 18 can still be answered.
        capacity.ceiling = std::min(capacity.ceiling, room);
        if (capacity.served > room) {
            capacity.served = room;
            report_line("The limit of " + std::to_string(*open_files) + " open files allows " + std::to_string(room) +
                        " connections, not " + std::to_string(options.max_connections) +
                        "; raise LimitNOFILE to allow more");
        }
    }
    const std::size_t max_connections = capacity.served;
    // The options are moved away here; from now on they are read through gateway->options.
    auto gateway = std::make_shared<Gateway>(std::move(options), std::move(shared), *context);
    // Set before the accept loop starts, as the loop asks gateway->trusts about each peer.
    gateway->trusted_proxies = std::move(proxies);

    boost::system::error_code ec;
    // Asked of the socket, not taken from the options: with port 0 the system chooses, and
    // on_listening must get the real number.
    const tcp::endpoint bound = acceptor->local_endpoint(ec);
    report_line("Shared server listening on " + endpoint_text(bound) + " with " +
                std::to_string(gateway->options.threads) + " threads, at most " + std::to_string(max_connections) +
                " connections, " + store->where + cluster_text + "; certificate " + describe_certificate(*context));
    if (on_listening)
        on_listening(bound.port());

    // The first task to finish cancels the other three, and the wait ends once all have wound up.
    // The index tells which one it was: 0 is the accept loop, 1 a signal.
    auto ended = co_await (accept_loop(*acceptor, gateway, ex, capacity) || wait_for_stop(ex) ||
                           reload_certificates(ex, gateway) || report_summaries(ex, gateway));
    Result<> result;
    // Only a failed accept loop makes the server's result an error; a stop by signal is a success.
    if (ended.index() == 0 && !std::get<0>(ended))
        result = std::get<0>(ended).error();
    const std::string why = ended.index() == 1 ? std::get<1>(ended) : result ? "the listener ended" : result.error().text;
    // Closed before the connections are, so that no new ones come in while the open ones are being
    // ended.
    acceptor->close(ec);
    report_line("Stopping (" + why + "): closing " + std::to_string(gateway->stats.connections.load()) +
                " connections");
    co_await close_connections(ex, *gateway);
#if defined(SNAKKO_CLUSTER)
    if (node) {
        // Connections that outlasted the time-out may still use the shared state, hence the lock.
        // It is released at the end of the block, before the node is destroyed.
        std::lock_guard guard(gateway->shared->lock);
        gateway->shared->state.cluster = nullptr;
    }
    node.reset();
#endif
    report_line("Stopped: " + std::to_string(gateway->stats.connections.load()) + " connections left open");
    co_return result;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace snakko::gateway
