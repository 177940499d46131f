// IRC over TLS against a loopback peer whose certificate comes from a CA made
// for this run, plus the queue behaviour while a connection is still opening.

#include "support.hpp"

#include "net/error.hpp"
#include "system_roots.hpp"

#include "irc/line_reader.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace test;
using snakko::net::CLOSED_NORMALLY;
using snakko::net::Irc;
using TlsStream = asio::ssl::stream<tcp::socket>;

// Server side of one test connection, with its own loop, port and certificate. loop is declared
// before acceptor because the acceptor is built on loop.io().
struct TlsPeer {
    explicit TlsPeer(std::vector<std::string> names = {"localhost", "127.0.0.1"}, const TestCa& ca = test_ca(),
                     const CertShape& shape = {}) {
        test_ca();  // the trusted CA is in place before any client verifies
        ca.use_certificate(context, names, shape);
    }
    // loopback() binds port 0, so the real port is known only from the acceptor. The host given
    // here is the name the client checks the certificate against.
    Irc target(std::string host = "localhost") const { return Irc{std::move(host), acceptor.local_endpoint().port()}; }

    PeerLoop loop;
    tcp::acceptor acceptor{loop.io(), loopback()};
    asio::ssl::context context{asio::ssl::context::tls_server};
    std::atomic<bool> go{true};  // false holds the handshake back until set

    // Polls the flag with a timer instead of blocking, as the loop has one thread for everything
    // on it. The count caps the hold at about 2000 * 5 ms = 10 s, after which the handshake goes
    // ahead even if go is still false.
    asio::awaitable<void> wait_for_go() {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex);
        for (int i = 0; i < 2000 && !go; ++i) {
            timer.expires_after(5ms);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }

    // Accepts one client, completes TLS and reads every line until the end.
    // `after_registration` may answer once the two registration lines are in.
    asio::awaitable<std::vector<std::string>> serve(std::string after_registration = {}) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        // The hold comes after the accept and before TLS, so with go false the client has its TCP
        // connection but cannot finish the handshake.
        co_await wait_for_go();
        TlsStream stream(std::move(socket), context);
        // as_tuple returns the error as a value; thrown, it would come out of the future and the
        // refused-certificate cases could not inspect it as a line.
        auto [hs] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                    asio::as_tuple(asio::use_awaitable));
        std::vector<std::string> lines;
        if (hs) {
            lines.push_back("handshake: " + hs.message());
            co_return lines;
        }
        snakko::irc::LineReader<TlsStream> reader(stream);
        for (;;) {
            auto read = co_await reader.read_line();
            if (std::get<0>(read))
                break;
            lines.emplace_back(std::get<1>(read));
            // lines only grows, so its size is 2 on one pass alone and the answer goes out once,
            // right after NICK and USER.
            if (lines.size() == 2 && !after_registration.empty())
                co_await asio::async_write(stream, asio::buffer(after_registration),
                                           asio::as_tuple(asio::use_awaitable));
        }
        co_return lines;
    }
};

// What the peer must read first from a client that started with the nick Mette, in this order and
// without line ends.
const std::vector<std::string> REGISTRATION = {"NICK Mette", "USER snakko 0 * :Snakkonet"};

TEST(Tls, RegistersRelaysAndItsLastQuitReachesThePeer) {
    TlsPeer peer;
    auto seen = peer.loop.spawn([&] { return peer.serve(":irc.example 001 Mette :Velkommen\r\nPING :tls\r\n"); });
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(peer.target(), "Mette", {});
    EXPECT_EQ(next_event(ends.events), NetEvent::line(":irc.example 001 Mette :Velkommen"));
    ASSERT_TRUE(ends.commands.try_send("QUIT :farvel"));
    // The welcome line was taken above and the server's PING gives no event, as the connection
    // answers it itself, so Closed is the one event left.
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    auto lines = get_within(seen);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), REGISTRATION);
    // The pong and the quit may come in either order, but both must arrive.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PONG :tls"), lines.end());
    EXPECT_EQ(lines.back() == "QUIT :farvel" || lines[2] == "QUIT :farvel", true);
}

TEST(Tls, ARefusedCertificateIsToldWhyInDanish) {
    const TestCa stranger(/*trusted=*/false);
    const std::vector<std::string> right{"localhost", "127.0.0.1"};
    struct Case {
        const char* name;
        std::vector<std::string> names;
        const TestCa& ca;
        CertShape shape;
        std::string reason;
    };
    // Each case has one fault, so the reason cannot stem from another check. The two numbers are
    // offsets from the present: -7200 to -3600 is already over, 3600 to 7200 has not begun, and
    // -3600 to 3600 contains it, which leaves the self-signed flag as the last case's fault.
    const std::vector<Case> cases = {
        {"another name", {"other.invalid"}, test_ca(), {}, "Certifikatet gælder for et andet navn."},
        {"an untrusted issuer", right, stranger, {}, "Certifikatet er udstedt af en ukendt myndighed."},
        {"expired", right, test_ca(), {-7200, -3600, false}, "Certifikatet er udløbet eller endnu ikke gyldigt."},
        {"not yet valid", right, test_ca(), {3600, 7200, false}, "Certifikatet er udløbet eller endnu ikke gyldigt."},
        {"self-signed", right, test_ca(), {-3600, 3600, true}, "Certifikatet er selvsigneret."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(c.names, c.ca, c.shape);
        auto seen = peer.loop.spawn([&] { return peer.serve(); });
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(peer.target(), "Mette", {});
        auto events = events_until_closed(ends.events);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], NetEvent::closed(c.reason));
        auto lines = get_within(seen);
        ASSERT_EQ(lines.size(), 1u);
        // Searching at position 0 alone makes rfind a prefix test. The rest is the TLS library's
        // wording and is left open.
        EXPECT_EQ(lines[0].rfind("handshake: ", 0), 0u) << lines[0];
    }
}

TEST(Tls, TheSystemRootStoreIsTrustedUnlessSslCertFileNamesOtherRoots) {
    if (auto why = system_roots_unavailable())
        GTEST_SKIP() << *why;
    test_ca();  // sets SSL_CERT_FILE to a file that holds another CA only
    const auto other_roots = get_env("SSL_CERT_FILE");
    ASSERT_TRUE(other_roots);
    // A name of its own: OpenSSL finds an issuer by its name.
    const TestCa system_ca(/*trusted=*/false, "Snakkonet Store CA " + std::to_string(std::random_device()()));
    ScopedSystemRoot root(system_ca.certificate_pem());
    ASSERT_TRUE(root.added());
    struct Case {
        const char* name;
        std::optional<std::string> cert_file;
        bool trusted;
    };
    const Case cases[] = {
        {"the store alone", std::nullopt, true},
        {"SSL_CERT_FILE replaces the store", other_roots, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables must be in place before the connection starts. SSL_CERT_DIR is unset in
        // both cases, so that no directory of roots can affect the result.
        ScopedEnv file("SSL_CERT_FILE", c.cert_file);
        ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
        TlsPeer peer({"localhost", "127.0.0.1"}, system_ca);
        auto seen = peer.loop.spawn([&] { return peer.serve(); });
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(peer.target(), "Mette", {});
        if (c.trusted) {
            // Dropping the sender asks for a normal end: the client still registers, then closes,
            // so the peer reads just the two registration lines.
            ends.commands = {};
            EXPECT_EQ(events_until_closed(ends.events),
                      std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
            EXPECT_EQ(get_within(seen), REGISTRATION);
        } else {
            EXPECT_EQ(events_until_closed(ends.events),
                      std::vector<NetEvent>{NetEvent::closed("Certifikatet er udstedt af en ukendt myndighed.")});
            // The lines are not compared here, but the coroutine refers to peer and has to finish
            // before peer is destroyed.
            get_within(seen);
        }
    }
}

TEST(Tls, AnAddressTargetIsCheckedAgainstTheCertificatesAddresses) {
    TlsPeer peer;
    auto seen = peer.loop.spawn([&] { return peer.serve(); });
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(peer.target("127.0.0.1"), "Mette", {});
    ends.commands = {};
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    EXPECT_EQ(get_within(seen), REGISTRATION);
}

// Accepts one connection and says nothing on it for five seconds. The
// acceptor is the task's own, so it goes on the peers' loop, which used it.
asio::awaitable<void> accept_and_hold(tcp::acceptor acceptor) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::steady_timer timer(socket.get_executor(), 5s);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

TEST(Tls, AHandshakeThatNeverFinishesTimesOut) {
    PeerLoop loop;
    tcp::acceptor acceptor(loop.io(), loopback());
    const auto port = acceptor.local_endpoint().port();
    auto held = loop.spawn(accept_and_hold(std::move(acceptor)));
    snakko::runtime::Runtime rt;
    snakko::net::ConnectOptions options;
    // Well below the five seconds of accept_and_hold, so the client gives up while the peer still
    // holds the socket. TCP connects here, which shows that the limit covers the TLS handshake
    // too.
    options.connect_timeout = 200ms;
    auto ends = snakko::net::start_connection(Irc{"127.0.0.1", port}, "Mette", {}, options);
    EXPECT_EQ(events_until_closed(ends.events), std::vector<NetEvent>{NetEvent::closed("Der kom intet svar i tide.")});
}

TEST(Tls, ARefusedConnectionIsToldInDanish) {
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(Irc{"127.0.0.1", closed_port()}, "Mette", {});
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed("Serveren afviste forbindelsen.")});
}

TEST(Tls, CommonFailuresGetDanishReasonsAndTheRestTheirOwnWords) {
    namespace error = asio::error;
    struct Case {
        boost::system::error_code ec;
        std::string reason;
    };
    // The last row has no Danish text. Its expected value is taken from the error code itself, as
    // that wording differs between platforms.
    const Case cases[] = {
        {error::connection_refused, "Serveren afviste forbindelsen."},
        {error::network_unreachable, "Serveren kan ikke nås."},
        {error::host_unreachable, "Serveren kan ikke nås."},
        {error::host_not_found, "Serverens navn findes ikke."},
        {error::host_not_found_try_again, "Serverens navn kunne ikke slås op lige nu."},
        {error::timed_out, "Der kom intet svar i tide."},
        {error::connection_reset, "Serveren afbrød forbindelsen."},
        {error::no_permission, boost::system::error_code(error::no_permission).message()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snakko::net::reason_text(c.ec), c.reason) << c.ec.message();
}

TEST(Tls, LinesOfferedWhileConnectingAreBoundedAndFollowTheRegistration) {
    TlsPeer peer;
    // Set before serve is spawned, or the peer could pass the hold before the flag changes.
    peer.go = false;
    auto seen = peer.loop.spawn([&] { return peer.serve(); });
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(peer.target(), "Mette", {});
    std::vector<std::string> expected = REGISTRATION;
    // With the handshake held back nothing leaves the queue, so it takes exactly COMMAND_CAPACITY
    // lines and the next is refused. expected ends up with COMMAND_CAPACITY + 2 entries, the
    // registration first.
    for (std::size_t i = 0; i < snakko::net::COMMAND_CAPACITY; ++i) {
        expected.push_back("PRIVMSG #danmark :" + std::to_string(i));
        ASSERT_TRUE(ends.commands.try_send(expected.back()));
    }
    auto refused = ends.commands.try_send("PRIVMSG #danmark :one too many");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "queue full");
    peer.go = true;
    // Dropping the sender does not discard what is queued: the peer must still read every accepted
    // line before the end, and the refused one must not appear.
    ends.commands = {};
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    EXPECT_EQ(get_within(seen), expected);
}

TEST(Tls, DroppingBothEndsWhileConnectingLetsTheTaskFinishAlone) {
    TlsPeer peer;
    peer.go = false;
    auto seen = peer.loop.spawn([&] { return peer.serve(); });
    snakko::runtime::Runtime rt;
    // Built from the parts rather than with start_connection, because the test needs a future that
    // tells when the task itself is done.
    auto [ends, task] = snakko::net::make_queues();
    auto finished = asio::co_spawn(asio::make_strand(rt.context()),
                                   snakko::net::run_connection(peer.target(), "Mette", {}, std::move(task), {}),
                                   asio::use_future);
    // Both the command sender and the event receiver go while the handshake is still held back.
    ends = {};
    peer.go = true;
    // It still opens and registers, then ends at its first wait for a command.
    EXPECT_EQ(get_within(seen), REGISTRATION);
    // Throws if the task is still running after WAIT, and passes on an exception that the task
    // ended with.
    get_within(finished);
}

}  // namespace
