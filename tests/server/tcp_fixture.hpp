#pragma once
// A real server on an ephemeral loopback port with its data folder in a fresh
// temp folder, and plain blocking-style TCP clients that read with deadlines.

#include "base/result.hpp"
#include "common/scratch.hpp"
#include "runtime/runtime.hpp"
#include "server/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::server::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

inline constexpr auto DEADLINE = 5s;

class Client {
public:
    explicit Client(unsigned short port, std::optional<int> receive_buffer = std::nullopt) : socket_(io_) {
        socket_.open(asio::ip::tcp::v4());
        if (receive_buffer)
            socket_.set_option(asio::socket_base::receive_buffer_size(*receive_buffer));
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }

    // As above without throwing: `ec` tells whether the socket connected.
    Client(unsigned short port, boost::system::error_code& ec) : socket_(io_) {
        socket_.open(asio::ip::tcp::v4(), ec);
        if (!ec)
            socket_.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    }

    // Sends raw bytes; the caller writes the line ends.
    void send_raw(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }
    void send(std::string_view line) { send_raw(std::string(line) + "\r\n"); }

    // The next line without its line end; nothing at the deadline or at the
    // end of the connection.
    std::optional<std::string> line(std::chrono::milliseconds timeout = DEADLINE) {
        std::size_t end = buffer_.find('\n');
        if (end == std::string::npos && !closed_) {
            bool done = false;
            boost::system::error_code ec;
            asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), '\n',
                                   [&](boost::system::error_code e, std::size_t) {
                                       ec = e;
                                       done = true;
                                   });
            io_.restart();
            io_.run_for(timeout);
            if (done) {
                closed_ = static_cast<bool>(ec);
            } else {
                socket_.cancel();
                io_.restart();
                io_.run();
            }
            end = buffer_.find('\n');
        }
        if (end == std::string::npos)
            return std::nullopt;
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }

    // Reads lines up to and including the first that `match` accepts; the
    // lines read are returned either way (the match last, if found).
    Lines read_until(const std::function<bool(const std::string&)>& match,
                     std::chrono::milliseconds timeout = DEADLINE) {
        Lines lines;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto l = line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!l)
                break;
            lines.push_back(*l);
            if (match(*l))
                break;
        }
        return lines;
    }

    Lines read_until_line(const std::string& wanted, std::chrono::milliseconds timeout = DEADLINE) {
        return read_until([&](const std::string& l) { return l == wanted; }, timeout);
    }

    // Every line that arrives until none has come for `quiet`.
    Lines drain(std::chrono::milliseconds quiet) {
        Lines lines;
        for (int i = 0; i < 1'000'000; ++i) {
            auto l = line(quiet);
            if (!l)
                break;
            lines.push_back(std::move(*l));
        }
        return lines;
    }

    // Sends a PING and returns every line that arrived before its answer:
    // whatever the server queued earlier for this client.
    Lines sync(const std::string& token = "sync") {
        send("PING " + token);
        Lines lines = read_until_line(":Snakkonet PONG Snakkonet :" + token);
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines.empty() ? "" : lines.back(), ":Snakkonet PONG Snakkonet :" + token);
        if (!lines.empty())
            lines.pop_back();
        return lines;
    }

    // Registers `nick`; the 001 reply is consumed.
    void register_as(const std::string& nick) {
        send("NICK " + nick);
        send("USER snakko 0 * :Snakkonet");
        EXPECT_EQ(line(), ":Snakkonet 001 " + nick + " :Velkommen på Snakkonet. Brug /list for at finde en kanal.");
    }

    // True when the server ends the connection before the deadline; lines that
    // arrive first are skipped.
    bool closed_by_server(std::chrono::milliseconds timeout = DEADLINE) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_ && std::chrono::steady_clock::now() < deadline)
            line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        return closed_;
    }

    void close() {
        boost::system::error_code ec;
        socket_.shutdown(asio::socket_base::shutdown_both, ec);
        socket_.close(ec);
    }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;
    bool closed_ = false;
};

class TcpServer : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // A further fresh folder, removed with the fixture.
    std::filesystem::path make_temp_dir() {
        return folders_.emplace_back(std::make_unique<::test::TempDir>("snakko-tcp"))->path;
    }

    const std::filesystem::path& data() const { return data_.path; }

    // Starts a server on an ephemeral port with the data folder `data()`;
    // returns once it accepts.
    void start(ServerOptions options = {}) {
        ASSERT_FALSE(runtime_) << "one server at a time";
        data_folder_.emplace("SNAKKO_DATA", ::test::utf8(data_.path));
        runtime_.emplace();
        port_ = 0;
        done_ = spawn(std::move(options), port_);
        ASSERT_NE(port_, 0) << "server did not start";
    }

    // Runs one more server on the same runtime; its port is left in `port`
    // (0 if it never listened). The future holds run_server's result.
    std::future<Result<>> spawn(ServerOptions options, unsigned short& port) {
        if (options.port == "17433")
            options.port = "0";
        auto bound = std::make_shared<std::promise<unsigned short>>();
        auto ready = bound->get_future();
        options.on_listening = [bound](unsigned short p) { bound->set_value(p); };
        auto done = asio::co_spawn(runtime_->context(), run_server(std::move(options)), asio::use_future);
        const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready.wait_for(10ms) == std::future_status::ready) {
                port = ready.get();
                break;
            }
            if (done.wait_for(0s) == std::future_status::ready)
                break;
        }
        return done;
    }

    // Stops the server and every connection by dropping the runtime.
    void stop() {
        runtime_.reset();
        done_ = {};
    }

    unsigned short port() const { return port_; }
    std::future<Result<>>& done() { return done_; }

    std::unique_ptr<Client> client(const std::string& nick = {}) {
        auto c = std::make_unique<Client>(port_);
        if (!nick.empty())
            c->register_as(nick);
        return c;
    }

    // A registered client in #danmark with its join replies consumed.
    std::unique_ptr<Client> member(const std::string& nick, const std::string& channel = "#danmark") {
        auto c = client(nick);
        c->send("JOIN " + channel);
        c->sync();
        return c;
    }

private:
    ::test::TempDir data_{"snakko-tcp"};
    std::vector<std::unique_ptr<::test::TempDir>> folders_;
    std::optional<::test::ScopedEnv> data_folder_;
    std::optional<runtime::Runtime> runtime_;
    std::future<Result<>> done_;
    unsigned short port_ = 0;
};

inline std::string quit_line(const std::string& nick) { return ":" + nick + "!user@local QUIT :Offline"; }

}  // namespace snakko::server::test
