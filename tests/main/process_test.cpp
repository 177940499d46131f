// The real executable as a process: which first arguments run the server, the
// exit status and message of a server that cannot start, and a server that
// starts and serves. Every case needs the fixed server port 127.0.0.1:17433,
// so these tests hold a lock on it in CTest and skip when someone else has it.

#include "common/scratch.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr unsigned short SERVER_PORT = 17433;

struct Outcome {
    std::optional<int> status;  // absent: still running at the deadline (then killed)
    std::string error_output;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{status " << (o.status ? std::to_string(*o.status) : "running") << ", stderr \""
              << o.error_output << "\"}";
}

// The argv/envp form of `texts`, ending in a null pointer; valid while they live.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class Process {
public:
    // Starts the executable with `args` and SNAKKO_DATA = `data`; `unset`
    // names variables left out of its environment, `extra` adds some.
    Process(const std::vector<std::string>& args, const std::filesystem::path& data,
            const std::vector<std::string>& unset = {}, const std::vector<std::string>& extra = {})
        : Process(std::getenv("SNAKKONET_EXE"), args, data, unset, extra) {}

    Process(const char* exe, const std::vector<std::string>& args, const std::filesystem::path& data,
            const std::vector<std::string>& unset, const std::vector<std::string>& extra) {
        if (!exe) {
            ADD_FAILURE() << "SNAKKONET_EXE is not set";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        read_end_ = fds[0];
        fcntl(read_end_, F_SETFL, O_NONBLOCK);

        std::vector<std::string> env_text = {"SNAKKO_DATA=" + data.string()};
        env_text.insert(env_text.end(), extra.begin(), extra.end());
        auto dropped = [&](std::string_view entry) {
            if (entry.rfind("SNAKKO_DATA=", 0) == 0)
                return true;
            for (const std::string& name : unset)
                if (entry.rfind(name + "=", 0) == 0)
                    return true;
            for (const std::string& added : extra)
                if (entry.rfind(added.substr(0, added.find('=') + 1), 0) == 0)
                    return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!dropped(*e))
                env_text.emplace_back(*e);
        std::vector<char*> env = c_strings(env_text);

        std::vector<std::string> argv_text = {exe};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv = c_strings(argv_text);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (posix_spawn(&pid_, exe, &actions, nullptr, argv.data(), env.data()) != 0) {
            ADD_FAILURE() << "cannot start " << exe;
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
    }

    ~Process() {
        if (pid_ > 0)
            finish(0ms);
        if (read_end_ >= 0)
            close(read_end_);
    }

    // Waits up to `timeout` for the exit; kills the process if it is still
    // running then.
    Outcome finish(std::chrono::milliseconds timeout) {
        Outcome outcome;
        // Without a started process there is nothing to wait for; above all
        // kill(-1) must never be reached, it would signal every process.
        if (pid_ <= 0)
            return outcome;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            collect();
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                if (WIFEXITED(status))
                    outcome.status = WEXITSTATUS(status);
                else
                    outcome.status = 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        collect();
        outcome.error_output = output_;
        return outcome;
    }

private:
    void collect() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(read_end_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int read_end_ = -1;
    std::string output_;
};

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
        const ::test::TempDir dir("snakko-proc");
        const auto data = dir.path / "data";
        Process process(c.args, data);
        const Outcome outcome = process.finish(10s);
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
    // without a display the window fails at once at its first step.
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
        const ::test::TempDir dir("snakko-proc");
        const auto& data = dir.path;
        Process process(c.args, data, {"DISPLAY", "WAYLAND_DISPLAY"});
        const Outcome outcome = process.finish(10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        EXPECT_EQ(outcome.error_output.rfind("Error: glfwInit: ", 0), 0u) << outcome;
    }
}

TEST(Process, WithoutADisplayTheWindowFailsWithOneLine) {
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--local"}}) {
        SCOPED_TRACE(joined(args));
        Process process(args, data, {"DISPLAY", "WAYLAND_DISPLAY"});
        const Outcome outcome = process.finish(10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        // One line that names the step which failed.
        EXPECT_EQ(outcome.error_output.rfind("Error: glfwInit: ", 0), 0u) << outcome;
        EXPECT_EQ(std::count(outcome.error_output.begin(), outcome.error_output.end(), '\n'), 1) << outcome;
        EXPECT_EQ(outcome.error_output.back(), '\n');
    }
    // Nothing was started or stored on the way out.
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

// An X server of our own, on a display number it picks.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv_text = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv = c_strings(argv_text);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                number.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(20ms);
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(Process, OnADisplayTheWindowStaysOpen) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb to open a display";
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    // No stored nick: the first-run screen, which connects nowhere.
    Process process({}, data, {"WAYLAND_DISPLAY"}, {"DISPLAY=" + display.name()});
    const Outcome outcome = process.finish(3s);
    EXPECT_FALSE(outcome.status) << outcome;
    EXPECT_EQ(outcome.error_output, "");
}

TEST(Process, ServerModeServesOnTheFixedAddress) {
    {
        asio::io_context io;
        if (!occupy_server_port(io))
            GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    }
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    Process process({"--server-auto", "--ignored"}, data);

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
    const Outcome outcome = process.finish(0ms);
    EXPECT_FALSE(outcome.status) << outcome;
}

}  // namespace
