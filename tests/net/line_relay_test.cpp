// The byte-stream relay against a plain TCP peer on loopback: registration,
// PING answers, framing limits and the ways a connection ends.

#include "support.hpp"

#include "irc/line_reader.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

namespace {

using namespace test;
using snakko::net::CLOSED_NORMALLY;
using snakko::net::Local;

using Lines = std::vector<std::string>;

// A peer that listens on an ephemeral loopback port; the client reaches it
// as the local server, so nothing is launched.
struct PlainPeer {
    // Declared before the acceptor, which runs on its io context and so has to be destroyed first.
    PeerLoop loop;
    // The constructor already binds and listens, so a client may connect before play() gets to its
    // accept.
    tcp::acceptor acceptor{loop.io(), loopback()};
    std::atomic<int> launches{0};
    // Set once the peer has read the script's first lines.
    std::promise<void> first_read;

    // The callback keeps a pointer to this peer, so the peer must outlive the connection. The
    // tests declare it before the Runtime, which is therefore destroyed first.
    snakko::net::ConnectOptions options() {
        snakko::net::ConnectOptions o;
        o.local.port = acceptor.local_endpoint().port();
        o.local.launched = [this](long) { ++launches; };
        return o;
    }
};

// Every error from the reader becomes nullopt, so callers can't tell a clean close from a broken
// connection.
asio::awaitable<std::optional<std::string>> read_one(snakko::irc::LineReader<tcp::socket>& reader) {
    auto [ec, line] = co_await reader.read_line();
    if (ec)
        co_return std::nullopt;
    co_return std::string(line);
}

// Takes the bytes by value so that they live in the coroutine until the write is done. The result
// is dropped on purpose: a client may hang up in the middle of an overlong line, and that must not
// throw here.
asio::awaitable<void> send_raw(tcp::socket& socket, std::string raw) {
    co_await asio::async_write(socket, asio::buffer(raw), asio::as_tuple(asio::use_awaitable));
}

// Doesn't stop early at the end of the stream. Each missing line adds "<end>", so `seen` grows by
// exactly `count` and a comparison shows how many lines were absent.
asio::awaitable<void> read_lines(snakko::irc::LineReader<tcp::socket>& reader, int count, Lines& seen) {
    for (int i = 0; i < count; ++i) {
        auto line = co_await read_one(reader);
        seen.push_back(line.value_or("<end>"));
    }
}

// The end itself is not recorded. This returns only once reading fails, so it also serves as proof
// that the client let go of the socket.
asio::awaitable<void> read_to_end(snakko::irc::LineReader<tcp::socket>& reader, Lines& seen) {
    for (;;) {
        auto line = co_await read_one(reader);
        if (!line)
            break;
        seen.push_back(*line);
    }
}

asio::awaitable<Lines> play(PlainPeer& peer, int read_first, std::string send, std::optional<int> read_then) {
    auto socket = co_await peer.acceptor.async_accept(asio::use_awaitable);
    // One reader serves both reading phases, so bytes it may have buffered past the first lines
    // are still there for the second.
    snakko::irc::LineReader<tcp::socket> reader(socket);
    Lines seen;
    co_await read_lines(reader, read_first, seen);
    // A promise can be set only once, so each PlainPeer is good for a single play().
    peer.first_read.set_value();
    if (!send.empty())
        co_await send_raw(socket, std::move(send));
    // Zero and nullopt differ: 0 reads nothing more and closes right after sending, while nullopt
    // keeps the socket open until the client ends it.
    if (read_then)
        co_await read_lines(reader, *read_then, seen);
    else
        co_await read_to_end(reader, seen);
    co_return seen;
}

// What the peer does with the one connection it takes: reads `read_first`
// lines, sends `send` as it is, then reads `read_then` lines, or every line
// until the client drops the connection (bounded by the test's wait). Then
// it closes the socket. The future holds every line read, in order; one
// that never came reads "<end>".
std::future<Lines> serve(PlainPeer& peer, int read_first, std::string send = {},
                         std::optional<int> read_then = std::nullopt) {
    return peer.loop.spawn(play(peer, read_first, std::move(send), read_then));
}

// Both texts are without their line end; the burst adds CR LF to `ping`, and the reader strips it
// from what becomes `pong`.
struct PingCase {
    std::string ping;
    std::string pong;
};

// The answer carries the last parameter of the PING, so "PING a b" gives "PONG :b" and a bare PING
// gives "PONG :". Tags and a prefix in front are skipped. The PINGs are answered in order and do
// not show up as events; the other lines do.
TEST(LineRelay, RegistersAnswersPingsAndPassesEverythingElseOn) {
    const std::vector<PingCase> pings = {
        {"PING :abc", "PONG :abc"},
        {"PING a b", "PONG :b"},
        {"PING", "PONG :"},
        {"ping :x", "PONG :x"},
        {":irc.example PING :p", "PONG :p"},
        {"@time=1 PING :t", "PONG :t"},
        {"@time=1 :irc.example PING :tp", "PONG :tp"},
    };
    std::string burst;
    for (const auto& c : pings)
        burst += c.ping + "\r\n";
    burst += ":irc.example NOTICE me :after\r\n";
    // The literal is split after \xe5 because the following b is a hex digit and would become part
    // of the escape. The line is expected as "blåbær €" and U+FFFD, the last standing for 0x81,
    // which has no character in Windows-1252.
    burst += ":irc.example NOTICE me :bl\xe5" "b\xe6r \x80\x81\r\n";  // Windows-1252, not UTF-8
    burst += "\r\n";
    // Both long lines sit exactly on the limit of 8192 bytes before the LF, with the CR counted:
    // 8191 + CR here, and 8192 without a CR in the next one.
    burst += std::string(8191, 'a') + "\r\n";
    burst += std::string(8192, 'b') + "\n";
    PlainPeer peer;
    // Then the socket closes: the server ends the connection.
    auto seen = serve(peer, 2, burst, static_cast<int>(pings.size()));

    snakko::runtime::Runtime rt;
    Repaints repaints;
    auto ends = snakko::net::start_connection(Local{}, "Mette", repaints.handle(), peer.options());
    auto events = events_until_closed(ends.events);
    auto got = get_within(seen);

    std::vector<std::string> expected_seen = {"NICK Mette", "USER snakko 0 * :Snakkonet"};
    for (const auto& c : pings)
        expected_seen.push_back(c.pong);
    EXPECT_EQ(got, expected_seen);
    EXPECT_EQ(events, (std::vector<NetEvent>{
                          NetEvent::line(":irc.example NOTICE me :after"),
                          NetEvent::line(":irc.example NOTICE me :blåbær €\uFFFD"),
                          NetEvent::line(""),
                          NetEvent::line(std::string(8191, 'a')),
                          NetEvent::line(std::string(8192, 'b')),
                          NetEvent::closed(std::string(CLOSED_NORMALLY)),
                      }));
    // One repaint for each event, the closing one included; answering a PING asks for none.
    EXPECT_EQ(*repaints.count, static_cast<int>(events.size()));
    EXPECT_EQ(peer.launches, 0);
    // True only because the events were drained above; a queue that still holds events doesn't
    // report closed.
    EXPECT_TRUE(ends.events.closed());
}

struct ReadErrorCase {
    std::string name;
    std::string raw;
    std::string reason;
};

// One byte past the limit is enough: 8192 bytes and a CR make 8193 before the LF. With 9000 bytes
// and no LF the reader must give up without waiting for a line end.
TEST(LineRelay, AReadErrorEndsTheConnectionWithItsText) {
    const std::vector<ReadErrorCase> cases = {
        {"8192 bytes and CR LF", std::string(8192, 'x') + "\r\n", "max line length exceeded"},
        {"no LF at all", std::string(9000, 'x'), "max line length exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainPeer peer;
        // With no lines to read first, the peer sends as soon as it has accepted; the registration
        // is collected afterwards by read_to_end().
        auto seen = serve(peer, 0, c.raw);
        snakko::runtime::Runtime rt;
        auto ends = snakko::net::start_connection(Local{}, "Mette", {}, peer.options());
        EXPECT_EQ(events_until_closed(ends.events), std::vector<NetEvent>{NetEvent::closed(c.reason)});
        // The client dropped the transport: the peer's reading ended.
        EXPECT_EQ(get_within(seen), (std::vector<std::string>{"NICK Mette", "USER snakko 0 * :Snakkonet"}));
    }
}

TEST(LineRelay, OnlyQuitWithABlankEndsTheRelayAndItReachesThePeer) {
    PlainPeer peer;
    auto seen = serve(peer, 3, ":irc.example NOTICE me :still here\r\n");
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(Local{}, "Mette", {}, peer.options());
    // The peer sends its NOTICE only after a third line, which is this bare QUIT. Receiving the
    // NOTICE thus proves that the QUIT was passed on and the relay still ran afterwards.
    ASSERT_TRUE(ends.commands.try_send("QUIT"));
    EXPECT_EQ(next_event(ends.events), NetEvent::line(":irc.example NOTICE me :still here"));
    ASSERT_TRUE(ends.commands.try_send("QUIT :farvel"));
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    EXPECT_EQ(get_within(seen), (std::vector<std::string>{"NICK Mette", "USER snakko 0 * :Snakkonet", "QUIT",
                                                          "QUIT :farvel"}));
    auto late = ends.commands.try_send("PRIVMSG #danmark :for sent");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "connection ended");
}

TEST(LineRelay, AnUnwritableLineEndsTheConnection) {
    PlainPeer peer;
    auto seen = serve(peer, 0);
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(Local{}, "Mette", {}, peer.options());
    // A CR inside the line makes it unwritable. Nothing of it may go out, so the peer sees the
    // registration alone.
    ASSERT_TRUE(ends.commands.try_send("PRIVMSG #danmark :a\rb"));
    EXPECT_EQ(events_until_closed(ends.events), std::vector<NetEvent>{NetEvent::closed("Ugyldig IRC-linje")});
    EXPECT_EQ(get_within(seen), (std::vector<std::string>{"NICK Mette", "USER snakko 0 * :Snakkonet"}));
}

TEST(LineRelay, DroppingTheSenderEndsTheConnection) {
    PlainPeer peer;
    auto seen = serve(peer, 0);
    snakko::runtime::Runtime rt;
    auto ends = snakko::net::start_connection(Local{}, "Mette", {}, peer.options());
    ASSERT_TRUE(ends.commands.try_send("JOIN #danmark"));
    // Replaces the sender with an empty one, which drops it. The JOIN queued before must still
    // reach the peer before the connection ends.
    ends.commands = {};
    EXPECT_EQ(events_until_closed(ends.events),
              std::vector<NetEvent>{NetEvent::closed(std::string(CLOSED_NORMALLY))});
    EXPECT_EQ(get_within(seen),
              (std::vector<std::string>{"NICK Mette", "USER snakko 0 * :Snakkonet", "JOIN #danmark"}));
}

TEST(LineRelay, AFullEventQueueHoldsTheReaderBackWithoutLosingLines) {
    // Has to stay above EVENT_CAPACITY, or the queue would never fill and hold the reader back.
    constexpr int LINES = 300;
    std::string burst;
    for (int i = 0; i < LINES; ++i)
        burst += ":irc.example NOTICE Mette :" + std::to_string(i) + "\r\n";
    PlainPeer peer;
    auto done = serve(peer, 2, burst, 0);  // then the peer closes
    snakko::runtime::Runtime rt;
    Repaints repaints;
    auto ends = snakko::net::start_connection(Local{}, "Mette", repaints.handle(), peer.options());
    const int capacity = static_cast<int>(snakko::net::EVENT_CAPACITY);
    // Nothing is received meanwhile, so the repaint count equals the number of queued events. It
    // should stop at the capacity, and the pause below gives a further event time to show up.
    for (int i = 0; i < 5000 && *repaints.count < capacity; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(*repaints.count, capacity);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(*repaints.count, capacity) << "an event went past the full queue";

    auto events = events_until_closed(ends.events);
    // The 300 lines and the closing event, 301 in all.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(LINES) + 1);
    for (int i = 0; i < LINES; ++i)
        ASSERT_EQ(events[static_cast<std::size_t>(i)], NetEvent::line(":irc.example NOTICE Mette :" + std::to_string(i)));
    EXPECT_EQ(events.back(), NetEvent::closed(std::string(CLOSED_NORMALLY)));
    get_within(done);
}

}  // namespace

namespace {

// The window drops the runtime at exit while its network tasks still wait for
// commands; every task must go with it, releasing what it holds.
TEST(LineRelay, DroppingTheRuntimeEndsATaskThatWaitsForCommands) {
    PlainPeer peer;
    auto registered = peer.first_read.get_future();
    auto served = serve(peer, 2);  // the client's end closes the socket
    // The repaint handle holds a copy of this token, so the weak pointer tells whether the
    // connection task still keeps its handle.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held_by_task = token;
    // Declared outside the inner block so that it survives the Runtime.
    std::optional<snakko::net::ConnectionEnds> ends;
    {
        snakko::runtime::Runtime rt;
        ends = snakko::net::start_connection(Local{}, "Mette", snakko::net::RepaintHandle([token] {}),
                                             peer.options());
        // Gives up the test's own reference; from here only the connection keeps the token alive.
        token.reset();
        // Waits until the peer has read NICK and USER, so that the Runtime is dropped after
        // registration and not while still connecting.
        ASSERT_EQ(registered.wait_for(WAIT), std::future_status::ready);
        EXPECT_FALSE(held_by_task.expired());
    }
    // The interface ends outlive the runtime, as the window's connections do.
    EXPECT_TRUE(held_by_task.expired());
    ends.reset();
    EXPECT_EQ(served.wait_for(WAIT), std::future_status::ready);
}

}  // namespace
