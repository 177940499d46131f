// Starting the local server on demand, against the real executable and
// against programs that fail in the ways a broken server would.

#include "support.hpp"

#include "common/process.hpp"
#include "main/runtime.hpp"

#include <gtest/gtest.h>

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using namespace test;
using snakko::net::Local;

// The processes a connection started; they are ended with the test.
struct Launches {
    std::mutex mutex;
    std::vector<long> ids;

    void record(long id) {
        std::lock_guard lock(mutex);
        ids.push_back(id);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return ids.size();
    }
    ~Launches() {
        for (long id : ids)
            kill_process(id);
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

// What the system says when the program to start does not exist.
std::string missing_program_text() {
#if defined(_WIN32)
    return boost::system::error_code(ERROR_FILE_NOT_FOUND, boost::system::system_category()).message();
#else
    return "No such file or directory";
#endif
}

struct FailingLaunch {
    const char* name;
    std::string executable;
    std::string reason;
    std::size_t launches;
};

TEST(LocalServer, AServerThatNeverListensOrCannotStartEndsTheConnection) {
    TempDir empty("snakko-net");
    const std::vector<FailingLaunch> cases = {
        {"exits at once", EXITS_AT_ONCE_EXE, "Lokal server kunne ikke starte.", 1},
        {"missing executable", utf8(empty.path / "snakkonet.exe"), missing_program_text(), 0},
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

bool port_refuses(std::uint16_t port) {
    asio::io_context io;
    tcp::socket probe(io);
    boost::system::error_code ec;
    probe.connect(loopback(port), ec);
    return ec == asio::error::connection_refused;
}

// A server started by an earlier case needs a moment to let go of the port.
bool wait_until_refused(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (!port_refuses(port)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(LocalServer, WithThePortClosedExactlyOneServerIsStartedAndReached) {
    const auto exe = get_env("SNAKKONET_EXE");
    if (!exe)
        GTEST_SKIP() << "SNAKKONET_EXE is not set";
    // The started server always listens on the fixed port.
    if (!port_refuses(17433))
        GTEST_SKIP() << "port 17433 is in use here";
    // The launched server inherits the environment: keep its store out of the working folder.
    TempDir data("snakko-net");
    ScopedEnv data_folder("SNAKKO_DATA", utf8(data.path));
    // A program folder with spaces (as under "Program Files") and letters
    // beyond ASCII: the path must reach the system whole, as one argument.
    const std::filesystem::path folder = data.path / path_from_utf8("Snakko Prøve Mappe");
    std::filesystem::create_directory(folder);
    const std::filesystem::path copy = folder / path_from_utf8(*exe).filename();
    std::filesystem::copy_file(path_from_utf8(*exe), copy);

    for (const std::string& executable : {*exe, utf8(copy)}) {
        SCOPED_TRACE(executable);
        ASSERT_TRUE(wait_until_refused(17433));
        Launches launches;
        snakko::runtime::Runtime rt;
        auto options = launching(launches, executable, 17433);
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
        const auto argv = process_arguments(launches.ids[0]);
        if (!argv.empty()) {
            EXPECT_EQ(argv, (std::vector<std::string>{executable, "--server-auto"}));
        }
        ASSERT_TRUE(ends.commands.try_send("QUIT :farvel"));
        auto rest = events_until_closed(ends.events);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), NetEvent::closed(std::string(snakko::net::CLOSED_NORMALLY)));
    }
}

}  // namespace
