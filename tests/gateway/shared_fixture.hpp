#pragma once
// The real shared server, run in this process on an ephemeral loopback port
// with a certificate from a CA made at test time and its store in a fresh
// temp folder, and secure WebSocket clients that read with deadlines.

#include "common/scratch.hpp"
#include "common/test_ca.hpp"
#include "gateway/options.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snakko::runtime {
class Runtime;
}

namespace test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

inline constexpr auto DEADLINE = 5s;

// What a client sent an upgrade for got back, when it was not an upgrade.
struct Refusal {
    unsigned status = 0;
    std::string body;
};

class WsClient {
public:
    using Headers = std::map<std::string, std::string>;
    using Stream = boost::beast::websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;

    // Connects, shakes hands and asks for the upgrade at `path`.
    WsClient(unsigned short port, const std::string& path = "/chat", const Headers& headers = {},
             std::optional<int> tls_version = std::nullopt);
    ~WsClient();

    bool upgraded() const { return upgraded_; }
    // The HTTP answer when the upgrade was refused, or why the opening failed.
    const Refusal& refusal() const { return refusal_; }
    const std::string& failure() const { return failure_; }

    void send(const std::string& text);
    void send_binary(const std::string& bytes);
    // The next text message; nothing at the deadline or once the connection
    // ended (closed() then tells how).
    std::optional<std::string> read(std::chrono::milliseconds limit = DEADLINE);
    // Messages until one satisfies `last` (included), the end, or the deadline.
    Lines read_until(const std::function<bool(const std::string&)>& last, std::chrono::milliseconds limit = DEADLINE);
    // Reads until the connection ends; the close frame's code and reason.
    bool wait_closed(std::chrono::milliseconds limit = DEADLINE);

    bool closed() const { return ended_; }
    unsigned close_code() const { return close_code_; }
    const std::string& close_reason() const { return close_reason_; }
    int pings() const { return pings_; }
    // The subject's common name of the certificate the server presented.
    const std::string& server_name() const { return server_name_; }

    // NICK, USER, and the welcome.
    void register_as(const std::string& nick);

private:
    bool run(const std::function<bool()>& done, std::chrono::milliseconds limit);

    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    std::unique_ptr<Stream> ws_;
    bool upgraded_ = false;
    bool ended_ = false;
    Refusal refusal_;
    std::string failure_;
    unsigned close_code_ = 0;
    std::string close_reason_;
    int pings_ = 0;
    std::string server_name_;
    // The read that stays under way between calls, so that one that found
    // nothing in time leaves the stream as it was.
    struct PendingRead {
        boost::beast::flat_buffer buffer;
        bool pending = false;
        bool done = false;
        boost::system::error_code ec;
    };
    PendingRead read_;
};

// The options tests start from: loopback, an ephemeral port, the test CA's
// certificate, times as the defaults.
struct ServerFiles {
    TempDir dir{"snakko-shared"};
    std::filesystem::path cert = dir.path / "fullchain.pem";
    std::filesystem::path key = dir.path / "privkey.pem";
    std::filesystem::path data = dir.path / "data";
    ServerFiles() { test_ca().write_certificate({"localhost", "127.0.0.1"}, cert, key); }
};

class SharedServer {
public:
    explicit SharedServer(const ServerFiles& files, const std::function<void(snakko::gateway::SharedOptions&)>& adjust = {});
    ~SharedServer();
    unsigned short port() const { return port_; }
    const std::string& failure() const { return failure_; }

private:
    std::unique_ptr<snakko::runtime::Runtime> runtime_;
    std::future<snakko::Result<>> done_;
    unsigned short port_ = 0;
    std::string failure_;
};

class SharedServerTest : public ::testing::Test {
protected:
    // Starts the server with the defaults changed by `adjust`.
    void start(const std::function<void(snakko::gateway::SharedOptions&)>& adjust = {}) {
        server_.reset();
        server_ = std::make_unique<SharedServer>(files_, adjust);
        ASSERT_EQ(server_->failure(), "");
    }
    unsigned short port() const { return server_->port(); }
    std::unique_ptr<WsClient> client(const WsClient::Headers& headers = {}) {
        return std::make_unique<WsClient>(port(), "/chat", headers);
    }

    ServerFiles files_;
    std::unique_ptr<SharedServer> server_;
};

inline bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
inline std::function<bool(const std::string&)> contains(std::string part) {
    return [part](const std::string& line) { return line.find(part) != std::string::npos; };
}

}  // namespace test
