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

#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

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

// A listener on loopback run by another user ("nobody") in a child process.
// It accepts one connection and reports how many bytes it received by the
// time the other side closed it.
class ForeignListener {
public:
    ForeignListener() {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            why_ = "there is no user nobody";
            return;
        }
        if (nobody->pw_uid == ::geteuid()) {
            why_ = "this test already runs as nobody";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(fds[0]);
            ::_exit(serve(fds[1], uid, gid));
        }
        ::close(fds[1]);
        report_ = fds[0];
        if (child_ < 0) {
            why_ = "no child process";
            return;
        }
        std::int32_t started = 0;
        if (!receive(&started, sizeof started) || started < 0) {
            why_ = started == -1 ? "cannot change to the user nobody (needs root)" : "the listener did not start";
            return;
        }
        port_ = static_cast<std::uint16_t>(started);
    }
    ~ForeignListener() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (report_ >= 0)
            ::close(report_);
    }

    std::uint16_t port() const { return port_; }
    const std::string& why_not() const { return why_; }
    // Bytes that reached the listener; nothing when it never got a connection.
    std::optional<std::uint64_t> bytes_received() {
        std::uint64_t n = 0;
        if (!receive(&n, sizeof n))
            return std::nullopt;
        return n;
    }

private:
    // In the child: only calls that are safe after fork.
    static int serve(int report, uid_t uid, gid_t gid) {
        std::int32_t status = -1;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::write(report, &status, sizeof status);
            return 1;
        }
        status = -2;
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::write(report, &status, sizeof status);
            return 1;
        }
        status = ntohs(address.sin_port);
        ::write(report, &status, sizeof status);
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10'000) != 1)
            return 1;
        const int peer = ::accept(listener, nullptr, nullptr);
        std::uint64_t total = 0;
        char buffer[512];
        for (int i = 0; i < 1000 && peer >= 0; ++i) {
            pollfd readable{peer, POLLIN, 0};
            if (::poll(&readable, 1, 10'000) != 1)
                break;
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            total += static_cast<std::uint64_t>(n);
        }
        ::write(report, &total, sizeof total);
        return 0;
    }

    bool receive(void* data, std::size_t size) {
        pollfd readable{report_, POLLIN, 0};
        return ::poll(&readable, 1, 15'000) == 1 && ::read(report_, data, size) == static_cast<ssize_t>(size);
    }

    pid_t child_ = -1;
    int report_ = -1;
    std::uint16_t port_ = 0;
    std::string why_;
};

// Whatever listens on the local port of another user gets nothing: no nick,
// no password, and no server of ours is started in its place.
TEST(LocalServer, AListenerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    ForeignListener foreign;
    if (foreign.port() == 0)
        GTEST_SKIP() << "no listener of another user: " << foreign.why_not();
    Launches launches;
    {
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(Local{}, "Mette", {}, launching(launches, "/bin/false", foreign.port()));
        EXPECT_EQ(events_until_closed(ends.events),
                  std::vector<NetEvent>{NetEvent::closed("Porten til den lokale server bruges af en anden bruger.")});
    }
    EXPECT_EQ(launches.count(), 0u);
    EXPECT_EQ(foreign.bytes_received(), std::optional<std::uint64_t>(0));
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
