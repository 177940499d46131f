/*
 * Gives the tests blocking calls over asynchronous connections, and a shared server running in the
 * same process. A client owns its io_context, and nothing on it moves except while run() or the
 * destructor drives it. The constructor goes from TCP to TLS to the WebSocket upgrade and stops at
 * the first failure, after which sending and reading do nothing. Reads also deliver pings and the
 * close frame to the control callback. The server runs on its own Runtime and hands back either
 * its port or the reason it ended through futures.
 */
#include "shared_fixture.hpp"

#include "gateway/shared_server.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace test {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

WsClient::WsClient(unsigned short port, const std::string& path, const Headers& headers,
                   std::optional<int> tls_version) {
    tls_.set_default_verify_paths();
    tls_.set_verify_mode(asio::ssl::verify_peer);
    if (tls_version) {
        // The same value as minimum and maximum pins the handshake to exactly that version.
        SSL_CTX_set_min_proto_version(tls_.native_handle(), *tls_version);
        SSL_CTX_set_max_proto_version(tls_.native_handle(), *tls_version);
        // OpenSSL refuses the oldest versions at its default level.
        SSL_CTX_set_security_level(tls_.native_handle(), 0);
    }
    // Made only now because an SSL object takes its settings from the context when it is created;
    // later changes to tls_ would not reach it.
    ws_ = std::make_unique<Stream>(io_, tls_);
    auto& ssl = ws_->next_layer();
    SSL_set_tlsext_host_name(ssl.native_handle(), "localhost");
    ssl.set_verify_callback(asio::ssl::host_name_verification("localhost"));

    error_code ec;
    beast::get_lowest_layer(*ws_).connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) {
        failure_ = "connect: " + ec.message();
        return;
    }
    bool done = false;
    ssl.async_handshake(asio::ssl::stream_base::client, [&](error_code e) {
        ec = e;
        done = true;
    });
    if (!run([&] { return done; }, DEADLINE)) {
        failure_ = "TLS: no handshake in time";
        return;
    }
    if (ec) {
        failure_ = "TLS: " + ec.message();
        return;
    }
    // The call returns a reference of its own, hence the X509_free below. The common name is cut
    // to fit the buffer.
    if (X509* cert = SSL_get1_peer_certificate(ssl.native_handle())) {
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
        server_name_ = name;
        X509_free(cert);
    }

    // Has to be set before the handshake that sends the request. The stream keeps the decorator,
    // so the headers are captured by value.
    ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        for (const auto& [name, value] : headers)
            request.set(name, value);
    }));
    websocket::response_type response;
    done = false;
    ws_->async_handshake(response, "localhost", path, [&](error_code e) {
        ec = e;
        done = true;
    });
    if (!run([&] { return done; }, DEADLINE)) {
        failure_ = "WebSocket: no answer in time";
        return;
    }
    if (ec) {
        // An answer other than an upgrade is reported as an error, but response still holds its
        // status and body.
        refusal_.status = response.result_int();
        refusal_.body = response.body();
        failure_ = "WebSocket: " + ec.message();
        return;
    }
    upgraded_ = true;
    ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::ping)
            ++pings_;
        // Kept as it arrives: the read that ends the connection may report
        // how the teardown went instead.
        if (kind == websocket::frame_type::close) {
            close_code_ = ws_->reason().code;
            close_reason_ = std::string(payload.data(), payload.size());
        }
    });
}

// Drops the TCP connection without a close frame. Closing the socket cancels a read still under
// way, and the poll runs its handler while read_ still exists.
WsClient::~WsClient() {
    error_code ec;
    beast::get_lowest_layer(*ws_).close(ec);
    io_.restart();
    io_.poll();
}

// Drives io_ until done() holds or the limit passes; false means the limit came first. Other
// handlers that are ready run too, so a pending read can finish while send() waits for its write.
bool WsClient::run(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return false;
        // A context that ran out of work stays stopped and would return at once without this. The
        // short sleep below then keeps the loop from spinning.
        io_.restart();
        if (io_.run_one_for(std::min<std::chrono::steady_clock::duration>(until - now, 20ms)) == 0)
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A write error is not reported here; a broken connection shows at the next read. After the end of
// the connection has been read, this does nothing.
void WsClient::send(const std::string& text) {
    if (!upgraded_ || ended_)
        return;
    ws_->text(true);
    bool done = false;
    ws_->async_write(asio::buffer(text), [&](error_code, std::size_t) { done = true; });
    run([&] { return done; }, DEADLINE);
}

void WsClient::send_binary(const std::string& bytes) {
    if (!upgraded_ || ended_)
        return;
    ws_->binary(true);
    bool done = false;
    ws_->async_write(asio::buffer(bytes), [&](error_code, std::size_t) { done = true; });
    run([&] { return done; }, DEADLINE);
    ws_->text(true);
}

// Nothing is returned both at the deadline and at the end; closed() tells them apart. After a
// deadline the read stays pending, and the next call waits for that same read, since a stream
// allows only one at a time.
std::optional<std::string> WsClient::read(std::chrono::milliseconds limit) {
    if (!upgraded_ || ended_)
        return std::nullopt;
    PendingRead& r = read_;
    if (!r.pending) {
        r.pending = true;
        r.done = false;
        // Cleared only when a new read starts, because a pending one is still filling the buffer.
        r.buffer.clear();
        ws_->async_read(r.buffer, [&r](error_code ec, std::size_t) {
            r.ec = ec;
            r.done = true;
        });
    }
    if (!run([&] { return r.done; }, limit))
        return std::nullopt;
    r.pending = false;
    if (r.ec) {
        ended_ = true;
        return std::nullopt;
    }
    return beast::buffers_to_string(r.buffer.data());
}

// The limit covers the whole sequence: the next read gets only the time that is left. Lines that
// did not match are returned too, so callers check back() to see whether the wanted one came.
Lines WsClient::read_until(const std::function<bool(const std::string&)>& last, std::chrono::milliseconds limit) {
    Lines out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        auto line = read(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
        if (!line)
            break;
        out.push_back(*line);
        if (last(*line))
            break;
    }
    return out;
}

bool WsClient::wait_closed(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < until)
        read(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    return ended_;
}

// Reads up to the welcome, so the tests can expect the next read() to give the reply to their own
// next command. A failed ASSERT here leaves this function only; the calling test goes on.
void WsClient::register_as(const std::string& nick) {
    send("NICK " + nick);
    send("USER snakko 0 * :Snakkonet");
    const Lines got = read_until(contains(" 001 "));
    ASSERT_FALSE(got.empty()) << nick << ": " << failure_;
    ASSERT_NE(got.back().find(" 001 "), std::string::npos) << got.back();
}

SharedServer::SharedServer(const ServerFiles& files, const std::function<void(snakko::gateway::SharedOptions&)>& adjust) {
    snakko::gateway::SharedOptions options = snakko::gateway::default_shared_options();
    options.listen_host = "127.0.0.1";
    options.listen_port = "0";
    options.cert = files.cert;
    options.key = files.key;
    options.data = files.data;
    options.threads = 2;
    // Runs after the defaults are filled in, so a test can override them, including the thread
    // count used for the runtime below.
    if (adjust)
        adjust(options);
    runtime_ = std::make_unique<snakko::runtime::Runtime>(options.threads);
    // Shared with the callback, which may outlive this constructor if it gives up waiting.
    auto listening = std::make_shared<std::promise<unsigned short>>();
    std::future<unsigned short> ready = listening->get_future();
    done_ = asio::co_spawn(runtime_->context(),
                           snakko::gateway::run_shared_server(
                               options, [listening](unsigned short port) { listening->set_value(port); }),
                           asio::use_future);
    // Watches two futures, so a server that ends before it listens is reported with its own error
    // at once instead of after ten seconds.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (ready.wait_for(10ms) == std::future_status::ready) {
            port_ = ready.get();
            return;
        }
        if (done_.wait_for(0ms) == std::future_status::ready) {
            auto result = done_.get();
            failure_ = result ? "the server ended" : result.error().text;
            return;
        }
    }
    failure_ = "the server did not start listening";
}

// Reset by hand so that the runtime goes before the other members; it is declared first and would
// otherwise go last.
SharedServer::~SharedServer() { runtime_.reset(); }

}  // namespace test
