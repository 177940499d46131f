// The real executable as a process: which first arguments run the server, the
// exit status and message of a server that cannot start, and a server that
// starts and serves. Every case needs the fixed server port 127.0.0.1:17433,
// so these tests hold a lock on it in CTest and skip when someone else has it.

#include "common/process.hpp"
#include "common/scratch.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::Outcome;

constexpr unsigned short SERVER_PORT = 17433;

// The executable with `args` and SNAKKO_DATA = `data`.
std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& args, const std::filesystem::path& data) {
    const auto exe = test::get_env("SNAKKONET_EXE");
    if (!exe) {
        ADD_FAILURE() << "SNAKKONET_EXE is not set";
        return nullptr;
    }
    return std::make_unique<test::ChildProcess>(*exe, args, std::map<std::string, std::string>{
                                                                {"SNAKKO_DATA", test::utf8(data)}});
}

Outcome finish(const std::unique_ptr<test::ChildProcess>& process, std::chrono::milliseconds timeout) {
    return process ? process->finish(timeout) : Outcome{};
}

// Holds the server port the way a running server would.
std::optional<asio::ip::tcp::acceptor> occupy_server_port(asio::io_context& io) {
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v4(), ec);
    // Connections of an earlier run in TIME_WAIT must not count as taken.
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind({asio::ip::make_address("127.0.0.1"), SERVER_PORT}, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return std::nullopt;
    return acceptor;
}

const std::string BIND_ERROR = "Error: bind 127.0.0.1:17433: ";

struct ArgsCase {
    std::vector<std::string> args;
};

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args)
        text += "[" + a + "] ";
    return text;
}

TEST(Process, ServerModesExitWithStatus1WhenTheAddressIsTaken) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    const ArgsCase cases[] = {
        {{"--server-auto"}},
        {{"--server"}},
        // Further arguments are ignored in the server modes.
        {{"--server", "--local"}},
        {{"--server-auto", "--server", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        test::TempDir scratch("snakko-proc");
        const auto data = scratch.path / "data";
        const Outcome outcome = finish(start(c.args, data), 10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        EXPECT_EQ(outcome.error_output.rfind(BIND_ERROR, 0), 0u) << outcome;
        // The address is bound before the data folder is prepared.
        EXPECT_FALSE(std::filesystem::exists(data));
    }
}

TEST(Process, AnyOtherFirstArgumentOpensTheWindow) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    // With the port taken, a server mode fails at once with the bind error;
    // the window either keeps running (then it is killed) or fails for its
    // own reasons.
    const ArgsCase cases[] = {
        {{}},
        {{"--SERVER"}},
        {{"--Server-Auto"}},
        {{"--server "}},
        {{" --server"}},
        {{"--server-auto2"}},
        {{"--server="}},
        {{"--local", "--server"}},
        {{""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        test::TempDir data("snakko-proc");
        const Outcome outcome = finish(start(c.args, data.path), 2s);
        EXPECT_EQ(outcome.error_output.find("bind"), std::string::npos) << outcome;
        if (outcome.status) {
            EXPECT_EQ(*outcome.status, 1) << outcome;
            EXPECT_EQ(outcome.error_output.rfind("Error: ", 0), 0u) << outcome;
        }
    }
}

TEST(Process, ServerModeServesOnTheFixedAddress) {
    {
        asio::io_context io;
        if (!occupy_server_port(io))
            GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    }
    test::TempDir scratch("snakko-proc");
    const auto& data = scratch.path;
    const auto process = start({"--server-auto", "--ignored"}, data);

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    boost::system::error_code ec;
    do {
        socket.close(ec);
        socket.connect({asio::ip::make_address("127.0.0.1"), SERVER_PORT}, ec);
        if (ec)
            std::this_thread::sleep_for(20ms);
    } while (ec && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(ec) << ec.message();

    asio::write(socket, asio::buffer(std::string("NICK anna\r\n")));
    std::string received;
    asio::async_read_until(socket, asio::dynamic_buffer(received), '\n',
                           [](boost::system::error_code, std::size_t) {});
    io.run_for(5s);
    EXPECT_EQ(received, ":Snakkonet 001 anna :Velkommen på Snakkonet. Brug /list for at finde en kanal.\r\n");
    EXPECT_TRUE(std::filesystem::exists(data / "snakko.sqlite"));
    socket.close();

    // A server started for the window stays until its idle check; only the
    // fast paths are checked here.
    const Outcome outcome = finish(process, 0ms);
    EXPECT_FALSE(outcome.status) << outcome;
}

}  // namespace
