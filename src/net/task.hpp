#pragma once
// Pieces of the network task shared by its source files. Not for other units.

#include "net/connection.hpp"
#include "net/queue.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::net::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

inline constexpr std::string_view USER_LINE = "USER snakko 0 * :Snakkonet";

// A command that ends the connection once it has gone out: "QUIT" and a blank.
// A bare "QUIT" is sent like any other line.
inline bool is_quit(std::string_view line) noexcept { return line.starts_with("QUIT "); }

// Waits for room, then requests a repaint; gives up silently when the
// receiver is gone or the wait is cancelled.
asio::awaitable<void> emit_event(EventSender& events, const RepaintHandle& repaint, NetEvent event);

// Returns after `duration`, or at once when cancelled.
asio::awaitable<void> sleep_for(Clock::duration duration);

// An end of the peer's stream (EOF, a TLS stream cut short, a WebSocket close)
// is the normal end of a connection, not a failure.
bool is_normal_end(const error_code& ec) noexcept;
std::string reason_of(const error_code& ec);

void close_socket(tcp::socket& socket) noexcept;

// The branch that ends a relay records why before it closes the socket, so
// the other branches' "operation aborted" cannot take its place.
struct Ending {
    std::optional<std::string> reason;

    std::string end(tcp::socket& socket, std::string why) {
        if (!reason)
            reason = std::move(why);
        close_socket(socket);
        return *reason;
    }
};

// Client TLS as the platform verifies it: system trust store (which honours
// SSL_CERT_FILE and SSL_CERT_DIR), the peer's certificate and host name, SNI,
// TLS 1.2 or newer.
error_code configure_tls_context(asio::ssl::context& context);
// Trusts the operating system's roots: OpenSSL's default files on Linux, the
// ROOT certificate store on Windows. SSL_CERT_FILE or SSL_CERT_DIR, when set,
// replace the system's roots on both.
error_code use_system_trust(SSL_CTX* context);
// The oldest OpenSSL error of this thread as an error code.
error_code last_ssl_error();
// Sets the name to check and to send as SNI on a fresh stream.
error_code prepare_tls_stream(SSL* ssl, const std::string& host);

// Resolves, tries every address in order and runs the TLS handshake.
asio::awaitable<error_code> open_tls(asio::ssl::stream<tcp::socket>& stream, tcp::resolver& resolver,
                                     std::string host, std::uint16_t port);

enum class PeerOwner { same_user, other_user, unknown };
// Who runs the program at the other end of a loopback connection: the user of
// this process, another user, or nobody can tell.
PeerOwner local_peer_owner(const tcp::endpoint& ours, const tcp::endpoint& peer);

asio::awaitable<error_code> connect_local(tcp::socket& socket, const LocalServerOptions& options);
error_code launch_local_server(const LocalServerOptions& options);

struct WssUrl {
    std::string host;
    std::uint16_t port = 443;
    std::string target = "/";
    friend bool operator==(const WssUrl&, const WssUrl&) = default;
};
std::optional<WssUrl> parse_wss_url(std::string_view url);

// Each returns the reason for Closed.
asio::awaitable<std::string> run_local(const std::string& nick, TaskEnds& ends, const RepaintHandle& repaint,
                                       const ConnectOptions& options);
asio::awaitable<std::string> run_irc(const Irc& target, const std::string& nick, TaskEnds& ends,
                                     const RepaintHandle& repaint, const ConnectOptions& options);
asio::awaitable<std::string> run_shared(const std::string& nick, TaskEnds& ends, const RepaintHandle& repaint,
                                        const ConnectOptions& options);

// Runs `open` (a coroutine over `state`) on the current executor and waits for
// it at most `limit`. When time runs out, `abandon(state)` closes what the
// opening uses and the opening finishes on its own later: a name lookup
// cannot be cancelled, and the time-out must not wait for it.
template <class State, class Open, class Abandon>
asio::awaitable<error_code> open_within(std::shared_ptr<State> state, Open open, Abandon abandon,
                                        Clock::duration limit);

}  // namespace snakko::net::detail

#include "net/task_impl.hpp"
