// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace snakko::net::detail {

error_code last_ssl_error() {
    const unsigned long code = ::ERR_get_error();
    // With an empty error queue the code would be 0, which callers would read as success.
    if (code == 0)
        return asio::error::invalid_argument;
    return {static_cast<int>(code), asio::error::get_ssl_category()};
}

error_code configure_tls_context(asio::ssl::context& context) {
    if (::SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1)
        return last_ssl_error();
    if (auto ec = use_system_trust(context.native_handle()))
        return ec;
    error_code ec;
    // OpenSSL clients do not verify the peer by default; without this, the loaded roots would have
    // no effect on the handshake.
    context.set_verify_mode(asio::ssl::verify_peer, ec);
    return ec;
}

error_code prepare_tls_stream(SSL* ssl, const std::string& host) {
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        // An address is checked against the certificate's IP entries and is
        // never sent as a server name.
        if (::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(ssl), address.to_string().c_str()) != 1)
            return last_ssl_error();
        return {};
    }
    // A trusted chain alone proves only that some host owns the certificate; this ties it to
    // `host`.
    if (::SSL_set1_host(ssl, host.c_str()) != 1)
        return last_ssl_error();
    if (::SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return last_ssl_error();
    return {};
}

asio::awaitable<error_code> open_tls(asio::ssl::stream<tcp::socket>& stream, tcp::resolver& resolver,
                                     std::string host, std::uint16_t port) {
    auto [resolve_ec, results] =
        co_await resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
    if (resolve_ec)
        co_return resolve_ec;
    if (results.empty())
        co_return make_error_code(NetError::no_address);
    // The last address's failure is the one reported.
    auto [connect_ec, endpoint] =
        co_await asio::async_connect(stream.next_layer(), results, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    if (connect_ec)
        co_return connect_ec;
    if (auto ec = prepare_tls_stream(stream.native_handle(), host))
        co_return ec;
    auto [handshake_ec] =
        co_await stream.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    // A refused certificate: what about it, in the common cases.
    if (handshake_ec)
        if (const error_code refused = certificate_error(::SSL_get_verify_result(stream.native_handle())))
            co_return refused;
    co_return handshake_ec;
}

}  // namespace snakko::net::detail
