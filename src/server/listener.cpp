// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "server/listener.hpp"

#include "base/process_resources.hpp"
#include "db/store.hpp"
#include "server/connection.hpp"
#include "server/state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <utility>


namespace snakko::server {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Running out of descriptors or kernel memory is a pressure that passes when
// clients leave; the waiting connection stays in the backlog meanwhile.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);

std::string describe(const std::string& host, const std::string& port) { return host + ":" + port; }

// The listening address belongs to this server alone. On Linux SO_REUSEADDR
// only lets a restarted server bind while old connections linger in
// TIME_WAIT; a second listener is refused either way. On Windows that option
// would let another program bind the port beside the server, and even without
// it a socket asking to share could, so the address is claimed exclusively.
void claim_address(tcp::acceptor& acceptor, boost::system::error_code& ec) {
#if defined(_WIN32)
    using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(exclusive_address_use(true), ec);
#else
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
}

}  // namespace

asio::awaitable<Result<tcp::acceptor>> bind_listener(asio::any_io_executor ex, const std::string& host,
                                                     const std::string& port) {
    tcp::resolver resolver(ex);
    auto [ec, endpoints] = co_await resolver.async_resolve(host, port, use_tuple);
    if (ec)
        co_return fail("resolve " + describe(host, port) + ": " + ec.message());
    boost::system::error_code last;
    for (const auto& entry : endpoints) {
        tcp::acceptor acceptor(ex);
        const tcp::endpoint endpoint = entry.endpoint();
        acceptor.open(endpoint.protocol(), last);
        if (last)
            continue;
        // The IPv6 wildcard takes IPv4 clients too, where the system allows.
        if (endpoint.address().is_v6() && endpoint.address().is_unspecified())
            acceptor.set_option(asio::ip::v6_only(false), last);
        claim_address(acceptor, last);
        if (last)
            continue;
        acceptor.bind(endpoint, last);
        if (!last)
            acceptor.listen(asio::socket_base::max_listen_connections, last);
        if (last)
            continue;
        co_return std::move(acceptor);
    }
    if (!last)
        co_return fail("could not resolve to any address");
    co_return fail("bind " + describe(host, port) + ": " + last.message());
}

bool is_passing_accept_error(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

// A strand of the runtime's io_context for one connection. Wrapping the
// io_context's own executor keeps the strand small enough to live inside
// every any_io_executor copy without a heap allocation. The strand hands its
// work to the io_context as a continuation of what runs: a line received on
// one thread is handled on that thread, instead of waking the other worker
// for it each time; with more work waiting the io_context still wakes the
// other worker, so a busy server keeps both.
asio::any_io_executor connection_executor(const asio::any_io_executor& base) {
    if (auto* io = base.target<asio::io_context::executor_type>())
        return asio::make_strand(asio::prefer(*io, asio::execution::relationship.continuation));
    return asio::make_strand(asio::prefer(base, asio::execution::relationship.continuation));
}

bool is_vanished_connection(const boost::system::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == boost::system::errc::protocol_error;
}

namespace {

struct Wake {
    bool idle_check = false;           // the idle interval passed
    std::optional<tcp::socket> taken;  // a connection accepted on the way
};

// Waits until a client connects or the timer expires. Whichever comes first,
// a connection that arrives in the same moment is never dropped: it stays in
// the backlog, or it is handed over already accepted.
asio::awaitable<Result<Wake>> wait_for_clients(tcp::acceptor& acceptor, asio::steady_timer& timer,
                                               asio::any_io_executor connection) {
    Wake wake;
#if defined(_WIN32)
    // asio waits for a readable socket with a zero-byte receive, which a
    // listening socket never completes there, so an accept runs against the
    // timer. The group reports both results: an accept that completed while
    // the timer won still carries its connection.
    auto [order, accept_error, socket, timer_error] =
        co_await asio::experimental::make_parallel_group(acceptor.async_accept(connection, asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    wake.idle_check = order[0] == 1;
    if (!accept_error)
        wake.taken.emplace(std::move(socket));
    else if (!wake.idle_check && !is_vanished_connection(accept_error) && !is_passing_accept_error(accept_error))
        co_return fail("accept: " + accept_error.message());
#else
    // Readiness rather than an accept: when the timer wins the race, a
    // connection that arrived in the same moment is still in the backlog
    // instead of in a discarded accept result.
    using namespace asio::experimental::awaitable_operators;
    (void)connection;
    auto woke = co_await (acceptor.async_wait(tcp::acceptor::wait_read, use_tuple) || timer.async_wait(use_tuple));
    wake.idle_check = woke.index() == 1;
    if (!wake.idle_check) {
        if (auto [wait_error] = std::get<0>(woke); wait_error)
            co_return fail("accept: " + wait_error.message());
    }
#endif
    co_return wake;
}

// Runs on its own strand: the acceptor, the timer and the counter are used
// from here only.
asio::awaitable<Result<>> accept_loop(tcp::acceptor acceptor, std::shared_ptr<SharedState> shared,
                                      ServerOptions options, asio::any_io_executor base) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    ConnectionId counter = 0;

    auto start = [&](tcp::socket socket) {
        ++counter;
        start_connection_task(std::move(socket), shared, counter, options.write_timeout);
    };

    // Connections are taken without waiting, however many are there. An
    // aborted one is reported instead of being waited past (asio would block
    // in poll for the next client).
    boost::system::error_code ec;
    acceptor.non_blocking(true, ec);
    acceptor.set_option(asio::socket_base::enable_connection_aborted(true), ec);

    for (;;) {
        timer.expires_after(options.idle_interval);
        auto woke = co_await wait_for_clients(acceptor, timer, connection_executor(base));
        if (!woke)
            co_return woke.error();
        const bool idle_check = woke->idle_check;
        if (woke->taken)
            start(std::move(*woke->taken));
        if (idle_check && options.on_idle_check)
            options.on_idle_check();

        boost::system::error_code accept_error;
        for (;;) {
            auto next = acceptor.accept(connection_executor(base), accept_error);
            if (!accept_error) {
                start(tcp::socket(std::move(next)));
                continue;
            }
            if (!is_vanished_connection(accept_error))
                break;
        }
        if (accept_error != asio::error::would_block && accept_error != asio::error::try_again) {
            if (!is_passing_accept_error(accept_error))
                co_return fail("accept: " + accept_error.message());
            timer.expires_after(ACCEPT_PAUSE);
            co_await timer.async_wait(use_tuple);
            continue;
        }
        // A client taken just now counts too: it was counted when it started.
        if (idle_check && options.idle_exit && shared->live_connections == 0)
            co_return Result<>{};
    }
}

}  // namespace

// GCC 12 inlines the coroutine frame's allocation into this function and then
// misreads asio's matching aligned operator delete as a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<Result<>> run_server(ServerOptions options) {
    auto ex = co_await asio::this_coro::executor;
    // The server sets no connection limit of its own, so the process's own
    // limit on open files should be as high as it may be.
    raise_open_file_limit();

    // Bound before the store is touched, so a second server fails here.
    auto acceptor = co_await bind_listener(ex, options.host, options.port);
    if (!acceptor)
        co_return acceptor.error();

    auto path = db::database_path();
    if (!path)
        co_return path.error();
    auto store = db::open_store(*path);
    if (!store)
        co_return store.error();
    auto rooms = store->load_rooms();
    if (!rooms)
        co_return rooms.error();
    auto shared = std::make_shared<SharedState>(make_state(std::move(*store), *rooms));

    if (options.on_listening) {
        boost::system::error_code ec;
        options.on_listening(acceptor->local_endpoint(ec).port());
    }
    auto strand = asio::make_strand(ex);
    Result<> ended = co_await asio::co_spawn(
        strand, accept_loop(std::move(*acceptor), std::move(shared), std::move(options), ex), asio::use_awaitable);
    co_return ended;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace snakko::server
