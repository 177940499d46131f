// The real executable in its shared-server mode: a start that fails says why
// in one line, SIGHUP loads a renewed certificate without dropping anyone,
// and SIGTERM closes everyone with a reason and keeps the store.

#include "common/process.hpp"
#include "shared_fixture.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <csignal>
#include <fstream>

namespace test {
namespace {

// A loopback port nobody listens on, for the server to take.
unsigned short free_port() {
    // Binding port 0 lets the system pick the number. The acceptor closes on return, which
    // releases the port before the child process binds it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// Starts the executable with a working set of options and keeps it for the test. Without
// SNAKKONET_EXE the constructor records a failure and child_ stays empty, and listening() then
// gives false without waiting.
class SharedProcess {
public:
    SharedProcess(const ServerFiles& files, unsigned short port, std::vector<std::string> extra = {}) {
        const auto exe = get_env("SNAKKONET_EXE");
        if (!exe) {
            ADD_FAILURE() << "SNAKKONET_EXE is not set";
            return;
        }
        std::vector<std::string> args{"--shared-server", "--listen", "127.0.0.1:" + std::to_string(port), "--cert",
                                      utf8(files.cert),  "--key",    utf8(files.key), "--data", utf8(files.data),
                                      "--threads",       "2"};
        // Appended last, so a case can repeat an option already given: "--threads 2" is followed
        // by "--threads many", and the tests count on the later one being used.
        args.insert(args.end(), extra.begin(), extra.end());
        child_.emplace(*exe, args);
    }
    ChildProcess& child() { return *child_; }
    bool listening() { return child_ && child_->wait_for_output("Shared server listening on", 10s); }

private:
    std::optional<ChildProcess> child_;
};

TEST(SharedProcess, AStartThatFailsSaysWhyInOneLine) {
    const ServerFiles files;
    // A matching certificate and key from the same CA. Only the key is passed on, next to the
    // certificate in files, so what is wrong is that those two do not belong together.
    const auto other = files.dir.path / "other";
    std::filesystem::create_directories(other);
    test_ca().write_certificate({"localhost"}, other / "cert.pem", other / "key.pem");
    // A regular file cannot hold a folder, so plain-file/data below cannot be created.
    const auto not_a_folder = files.dir.path / "plain-file";
    std::ofstream(not_a_folder) << "x";

    asio::io_context io;
    // Stays open until the test ends, because the port must still be in use when the child process
    // tries to bind it.
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string taken_port = std::to_string(taken.local_endpoint().port());

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string error;  // how the line begins
    };
    const std::vector<Case> cases{
        {"a wrong option", {"--threads", "many"}, "Error: --threads: \"many\" is not a whole number"},
        {"the port taken", {"--listen", "127.0.0.1:" + taken_port}, "Error: bind 127.0.0.1:" + taken_port + ": "},
        {"no certificate", {"--cert", utf8(files.dir.path / "missing.pem")}, "Error: certificate "},
        {"a key of another certificate", {"--key", utf8(other / "key.pem")}, "Error: key "},
        {"a data folder that cannot be made", {"--data", utf8(not_a_folder / "data")}, "Error: data folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port leaves the option under test as the cause of the failure; the case with the
        // taken port overrides it with its own --listen.
        SharedProcess process(files, free_port(), c.args);
        const Outcome outcome = process.child().finish(10s);
        EXPECT_EQ(outcome.status, 1);
        // Just the beginning is compared, which leaves the rest of the message free. substr stops
        // at the end of shorter output, which then fails the comparison instead of throwing.
        EXPECT_EQ(outcome.error_output.substr(0, c.error.size()), c.error) << outcome.error_output;
        EXPECT_EQ(std::count(outcome.error_output.begin(), outcome.error_output.end(), '\n'), 1)
            << outcome.error_output;
    }
}

#if defined(_WIN32)

TEST(SharedProcess, SignalsReloadAndStopTheServer) {
    GTEST_SKIP() << "Windows has no SIGHUP, and SIGTERM cannot be sent to another process";
}

#else

TEST(SharedProcess, SighupLoadsARenewedCertificateWithoutDroppingAnyone) {
    const ServerFiles files;
    // Replaces the certificate ServerFiles made. The first name becomes the common name, which
    // tells the certificates apart; localhost has to stay because WsClient verifies that name.
    test_ca().write_certificate({"first.test", "localhost"}, files.cert, files.key);
    const unsigned short port = free_port();
    SharedProcess process(files, port);
    ASSERT_TRUE(process.listening()) << process.child().error_output();

    auto before_client = std::make_unique<WsClient>(port);
    WsClient& before = *before_client;
    ASSERT_TRUE(before.upgraded()) << before.failure();
    EXPECT_EQ(before.server_name(), "first.test");
    before.register_as("ulla");

    test_ca().write_certificate({"second.test", "localhost"}, files.cert, files.key);
    ASSERT_TRUE(process.child().send_signal(SIGHUP));
    // The signal is handled in the other process in its own time, so the next connection waits for
    // this line before it expects the new certificate.
    ASSERT_TRUE(process.child().wait_for_output("Certificate reloaded: /CN=second.test", 10s))
        << process.child().error_output();
    EXPECT_EQ(WsClient(port).server_name(), "second.test");
    before.send("PING :stadig her");
    EXPECT_EQ(before.read(), ":Snakkonet PONG Snakkonet :stadig her");
    before_client.reset();

    // A broken renewal keeps what works.
    std::ofstream(files.key, std::ios::trunc) << "broken\n";
    // Only the key file was overwritten, so the certificate on disk is still the good one and the
    // refusal has to name the key.
    ASSERT_TRUE(process.child().send_signal(SIGHUP));
    ASSERT_TRUE(process.child().wait_for_output("Certificate reload refused, keeping the current one: key ", 10s))
        << process.child().error_output();
    {
        WsClient later(port);
        EXPECT_TRUE(later.upgraded());
        EXPECT_EQ(later.server_name(), "second.test");
    }
    process.child().send_signal(SIGTERM);
    EXPECT_EQ(process.child().finish(10s).status, 0);
}

TEST(SharedProcess, SigtermClosesEveryoneWithAReasonAndKeepsTheAccounts) {
    const ServerFiles files;
    const unsigned short port = free_port();
    {
        // The block ends the first process before the second one takes the same port and data
        // folder.
        SharedProcess process(files, port);
        ASSERT_TRUE(process.listening()) << process.child().error_output();
        WsClient ws(port);
        ws.register_as("gaest");
        ws.send("SNAKKO REGISTER mette :hemmeligt-ord");
        EXPECT_EQ(ws.read_until(contains(" 900 ")).back(), ":Snakkonet 900 mette mette :Logget ind som mette.");

        ASSERT_TRUE(process.child().send_signal(SIGTERM));
        // The ERROR line is read first, since wait_closed() throws away the messages it reads on
        // the way to the close frame.
        EXPECT_EQ(ws.read(), ":Snakkonet ERROR :Serveren lukker ned. Prøv igen om lidt.");
        EXPECT_TRUE(ws.wait_closed());
        EXPECT_EQ(ws.close_reason(), "Serveren lukker ned.");
        const Outcome outcome = process.child().finish(10s);
        EXPECT_EQ(outcome.status, 0) << outcome.error_output;
        EXPECT_NE(outcome.error_output.find("Stopping (SIGTERM): closing 1 connections"), std::string::npos);
        EXPECT_NE(outcome.error_output.find("Stopped: 0 connections left open"), std::string::npos);
    }
    // The new process shares only the files with the old one, so the login below shows that the
    // account was kept in the data folder.
    SharedProcess again(files, port);
    ASSERT_TRUE(again.listening()) << again.child().error_output();
    {
        WsClient ws(port);
        ws.register_as("gaest");
        ws.send("SNAKKO LOGIN mette :hemmeligt-ord");
        EXPECT_EQ(ws.read_until(contains(" 900 ")).back(), ":Snakkonet 900 mette mette :Logget ind som mette.");
    }
    again.child().send_signal(SIGTERM);
    EXPECT_EQ(again.child().finish(10s).status, 0);
}

#endif

}  // namespace
}  // namespace test
