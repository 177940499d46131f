// Starting the local server on demand, against the real executable and
// against programs that fail in the ways a broken server would.

#include "support.hpp"

#include "common/process.hpp"
#include "runtime/runtime.hpp"
#include "net/task.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <cstring>
#include <optional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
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

#if defined(_WIN32)

// Every Windows process under Wine runs as the one user of its prefix, but a
// Linux program can run beside them: perl, listening as the user nobody
// (setpriv changes to it, as root). It counts the bytes of one connection and
// writes the count to a file in /tmp when the other side closes it (Wine
// cannot hand it a pipe of ours). On a real Windows machine this would need a
// second account with its password.
class ForeignListener {
public:
    ForeignListener() {
        if (!under_wine()) {
            why_ = "a listener of another Windows user needs that user's password";
            return;
        }
        for (const char* program : {"Z:/usr/bin/setpriv", "Z:/usr/bin/perl"}) {
            if (!std::filesystem::exists(program)) {
                why_ = std::string("no ") + program;
                return;
            }
        }
        const std::uint16_t port = closed_port();
        const std::string count_file =
            "/tmp/snakko-foreign-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(port);
        count_file_ = "Z:" + count_file;
        child_.emplace("Z:/usr/bin/setpriv",
                       std::vector<std::string>{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/perl",
                                                "-MIO::Socket::INET", "-e", SCRIPT, std::to_string(port), count_file});
        // Listening once the port can no longer be bound.
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < deadline) {
            asio::io_context io;
            tcp::acceptor probe(io);
            boost::system::error_code ec;
            probe.open(tcp::v4(), ec);
            probe.bind(loopback(port), ec);
            if (ec == asio::error::address_in_use) {
                port_ = port;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        why_ = "the listener did not start (changing to nobody needs root)";
    }
    ~ForeignListener() {
        std::error_code ignored;
        std::filesystem::remove(count_file_, ignored);
    }

    std::uint16_t port() const { return port_; }
    const std::string& why_not() const { return why_; }
    // Bytes that reached the listener; nothing when it never got a connection.
    std::optional<std::uint64_t> bytes_received() {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (port_ != 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(count_file_);
            std::uint64_t n = 0;
            if (in >> n)
                return n;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    // No double quotes: the command line reaches Linux through Wine's
    // quoting. The file is written whole under a temporary name first.
    static constexpr const char* SCRIPT =
        "alarm 15; my $l = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => $ARGV[0], Listen => 4,"
        " ReuseAddr => 1) or die; my $c = $l->accept or exit 1; my ($n, $b) = (0, '');"
        " while ((my $r = sysread($c, $b, 512)) > 0) { $n += $r }"
        " open(my $f, '>', qq($ARGV[1].part)) or die; print $f qq($n\\n); close $f; rename(qq($ARGV[1].part), $ARGV[1]);";

    std::optional<ChildProcess> child_;
    std::string count_file_;
    std::uint16_t port_ = 0;
    std::string why_;
};

#else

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

#endif

// Whatever listens on the local port of another user gets nothing: no nick,
// no password, and no server of ours is started in its place.
TEST(LocalServer, AListenerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    ForeignListener foreign;
    if (foreign.port() == 0)
        GTEST_SKIP() << "no listener of another user: " << foreign.why_not();
    Launches launches;
    {
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(Local{}, "Mette", {}, launching(launches, EXITS_AT_ONCE_EXE, foreign.port()));
        EXPECT_EQ(events_until_closed(ends.events),
                  std::vector<NetEvent>{NetEvent::closed("Porten til den lokale server bruges af en anden bruger.")});
    }
    EXPECT_EQ(launches.count(), 0u);
    EXPECT_EQ(foreign.bytes_received(), std::optional<std::uint64_t>(0));
}

// The owner is read from the system's table of connections, whose addresses
// and ports come in the system's own byte orders: a connection to a listener
// of this process belongs to this user, a pair of ends that no connection has
// belongs to nobody.
TEST(LocalServer, TheOwnerOfALoopbackPeerIsReadFromTheConnectionTable) {
    using snakko::net::detail::local_peer_owner;
    using snakko::net::detail::PeerOwner;
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        asio::io_context io;
        const tcp::endpoint any(asio::ip::make_address(host), 0);
        tcp::acceptor acceptor(io);
        boost::system::error_code ec;
        acceptor.open(any.protocol(), ec);
        if (!ec)
            acceptor.bind(any, ec);
        if (ec) {
            EXPECT_NE(std::string(host), "127.0.0.1") << ec.message();
            continue;  // no IPv6 loopback here
        }
        acceptor.listen();
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        tcp::socket accepted(io);
        acceptor.accept(accepted);
        // Traffic both ways: under Wine a socket is named with its process
        // only once that process has used it.
        char byte = 'x';
        asio::write(client, asio::buffer(&byte, 1));
        asio::read(accepted, asio::buffer(&byte, 1));
        asio::write(accepted, asio::buffer(&byte, 1));
        asio::read(client, asio::buffer(&byte, 1));
        const tcp::endpoint ours = client.local_endpoint();
        const tcp::endpoint peer = client.remote_endpoint();

        // The accepting side's entry can trail the connect by a moment.
        PeerOwner owner = PeerOwner::unknown;
        for (int i = 0; i < 50 && owner == PeerOwner::unknown; ++i) {
            owner = local_peer_owner(ours, peer);
            if (owner == PeerOwner::unknown)
                std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(owner, PeerOwner::same_user);
        // The listening socket's entry has no remote end; with the ends
        // swapped the lookup finds the client's own entry.
        EXPECT_EQ(local_peer_owner(tcp::endpoint(ours.address(), 1), peer), PeerOwner::unknown);
        EXPECT_EQ(local_peer_owner(peer, ours), PeerOwner::same_user);
    }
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
