// Starting the local server on demand, against the real executable and
// against programs that fail in the ways a broken server would.

#include "support.hpp"

#include "main/runtime.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/types.h>
#include <signal.h>

namespace {

using namespace test;
using snakko::net::Local;

// The launches a connection made, with each process's argument vector as
// the system saw it right after the start.
struct Launches {
    std::mutex mutex;
    std::vector<long> ids;
    std::vector<std::vector<std::string>> argvs;

    void record(long id) {
        std::ifstream in("/proc/" + std::to_string(id) + "/cmdline", std::ios::binary);
        std::vector<std::string> argv;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            argv.push_back(arg);
        std::lock_guard lock(mutex);
        ids.push_back(id);
        argvs.push_back(argv);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return ids.size();
    }
    ~Launches() {
        for (long id : ids)
            ::kill(static_cast<pid_t>(id), SIGTERM);
    }
};

snakko::net::ConnectOptions launching(Launches& launches, std::string executable, std::uint16_t port) {
    snakko::net::ConnectOptions o;
    o.local.executable = std::move(executable);
    o.local.port = port;
    o.local.interval = 5ms;
    o.local.launched = [&launches](long id) { launches.record(id); };
    return o;
}

struct FailingLaunch {
    const char* name;
    std::string executable;
    std::string reason;
    std::size_t launches;
};

TEST(LocalServer, AServerThatNeverListensOrCannotStartEndsTheConnection) {
    const std::vector<FailingLaunch> cases = {
        {"exits at once", "/bin/false", "Lokal server kunne ikke starte.", 1},
        {"missing executable", "/nonexistent/snakkonet", "No such file or directory", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(Local{}, "Mette", {}, launching(launches, c.executable, closed_port()));
        EXPECT_EQ(events_until_closed(ends.events), std::vector<NetEvent>{NetEvent::closed(c.reason)});
        EXPECT_EQ(launches.count(), c.launches);
    }
}

TEST(LocalServer, WithThePortClosedExactlyOneServerIsStartedAndReached) {
    const char* exe = std::getenv("SNAKKONET_EXE");
    if (!exe)
        GTEST_SKIP() << "SNAKKONET_EXE is not set";
    {
        // The started server always listens on the fixed port.
        asio::io_context io;
        tcp::socket probe(io);
        boost::system::error_code ec;
        probe.connect(loopback(17433), ec);
        if (ec != asio::error::connection_refused)
            GTEST_SKIP() << "port 17433 is in use here (" << ec.message() << ")";
    }
    // The launched server inherits the environment: keep its store out of the working folder.
    TempDir data("snakko-net");
    ScopedEnv data_folder("SNAKKO_DATA", data.path.string());
    Launches launches;
    snakko::runtime::Runtime rt;
    auto options = launching(launches, exe, 17433);
    options.local.interval = 100ms;
    auto ends = snakko::net::start_connection(Local{}, "Mette", {}, options);
    // The server's welcome shows the connection and the registration went through.
    auto first = next_event(ends.events);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind, NetEvent::Kind::Line) << first->text;
    EXPECT_NE(first->text.find("Mette"), std::string::npos) << first->text;
    ASSERT_EQ(launches.count(), 1u);
    // An empty argument list means the process had already ended: another
    // server won the port in between (launches are not serialized), and the
    // connection reached that one.
    if (!launches.argvs[0].empty()) {
        EXPECT_EQ(launches.argvs[0], (std::vector<std::string>{exe, "--server-auto"}));
    }
    ASSERT_TRUE(ends.commands.try_send("QUIT :farvel"));
    auto rest = events_until_closed(ends.events);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), NetEvent::closed(std::string(snakko::net::CLOSED_NORMALLY)));
}

}  // namespace
