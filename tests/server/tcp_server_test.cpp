// The server end to end over loopback TCP: framing, the connection task's own
// rules (QUIT, read errors, queues, write time-out), start-up and idle exit.

#include "tcp_fixture.hpp"

#include "db/store.hpp"
#include "server/outbox.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <ostream>

namespace snakko {
inline std::ostream& operator<<(std::ostream& os, const Error& e) { return os << '"' << e.text << '"'; }
}  // namespace snakko

namespace snakko::server::test {
namespace {

const std::string WELCOME_TOPIC = "Velkommen på Snakkonet  /  Dansk IRC";
const std::string Q_GREETING =
    ":Q!service@Snakkonet PRIVMSG #danmark :Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen kanal.";

// The text of bo's message in a line, or empty for any other line.
std::string message_text(const std::string& line) {
    const std::string prefix = ":bo!user@local PRIVMSG #danmark :";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// How many bytes the kernel may buffer towards one client that does not read:
// the largest send buffer, its tiny receive buffer and some slack. A flood
// beyond this must reach the server's own queue.
std::size_t kernel_buffering() {
    std::size_t largest = 4 << 20;
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0, max = 0;
    if (file >> low >> initial >> max)
        largest = std::min<std::size_t>(max, 64 << 20);
    return largest + (1 << 20);
}

TEST_F(TcpServer, RegistrationAndJoinAnswerInOrder) {
    start();
    auto anna = client();
    // One write: every line is handled in turn and answered in that order.
    anna->send_raw("NICK anna\r\nUSER snakko 0 * :Snakkonet\r\nJOIN #danmark\r\nPING tak\r\n");
    const Lines expected = {
        ":Snakkonet 001 anna :Velkommen på Snakkonet. Brug /list for at finde en kanal.",
        ":anna!user@local JOIN :#danmark",
        ":Snakkonet 332 anna #danmark :" + WELCOME_TOPIC,
        ":Snakkonet 353 anna = #danmark :@Q anna",
        ":Snakkonet 366 anna #danmark :Slut på nickliste",
        Q_GREETING,
        ":Snakkonet PONG Snakkonet :tak",
    };
    EXPECT_EQ(anna->read_until_line(expected.back()), expected);

    auto bo = member("bo");
    EXPECT_EQ(anna->line(), ":bo!user@local JOIN :#danmark");
    bo->send("PRIVMSG #danmark :hej anna");
    EXPECT_EQ(anna->line(), ":bo!user@local PRIVMSG #danmark :hej anna");
    // The sender gets no copy of its own message.
    EXPECT_EQ(bo->sync(), Lines{});
}

struct RefusalCase {
    bool registered;  // sent by anna after her NICK, else by a fresh connection
    std::string line;
    std::string reply;
};

TEST_F(TcpServer, RefusedLinesAreAnsweredWith400AndTheConnectionStays) {
    const RefusalCase cases[] = {
        {false, "JOIN #danmark", ":Snakkonet 400 * :Vælg først et nick."},
        {false, ":anna NICK anna", ":Snakkonet 400 * :Ugyldig besked."},
        {true, "FROBNICATE", ":Snakkonet 400 anna :Ukendt kommando. Skriv /help."},
        {true, "NICK 9lives", ":Snakkonet 400 anna :Ugyldigt eller reserveret nick. Start med et bogstav."},
        {true, "PRIVMSG #nowhere :hej", ":Snakkonet 400 anna :Du er ikke i den kanal."},
        // Within the framing limit (the CR counts) but over the limit for one command.
        {true, "PRIVMSG #danmark :" + std::string(8192 - 18 - 1, 'x'), ":Snakkonet 400 anna :Ugyldig besked."},
    };
    start();
    auto anna = client("anna");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        auto fresh = c.registered ? nullptr : client();
        Client& user = c.registered ? *anna : *fresh;
        user.send(c.line);
        EXPECT_EQ(user.line(), c.reply);
        EXPECT_EQ(user.sync(), Lines{});
    }
}

TEST_F(TcpServer, QuitWithAnyTextIsAnnouncedAsOffline) {
    start();
    auto anna = member("anna");
    auto bo = member("bo");
    EXPECT_EQ(anna->line(), ":bo!user@local JOIN :#danmark");
    bo->send("QUIT :farvel og tak for kaffe");
    EXPECT_EQ(anna->line(), quit_line("bo"));
    // Bo himself gets nothing more, his own QUIT included: the connection ends.
    EXPECT_EQ(bo->line(), std::nullopt);
    EXPECT_TRUE(bo->closed_by_server());
    // The nick is free again.
    auto again = client("bo");
}

TEST_F(TcpServer, RepliesToWhatCameBeforeAQuitInTheSameWriteAreWritten) {
    start();
    Client c(port());
    c.send_raw("NICK kaj\r\nUSER snakko 0 * :Snakkonet\r\nPING :tak\r\nQUIT :farvel\r\nPING :efter\r\n");
    EXPECT_EQ(c.line(), ":Snakkonet 001 kaj :Velkommen på Snakkonet. Brug /list for at finde en kanal.");
    EXPECT_EQ(c.line(), ":Snakkonet PONG Snakkonet :tak");
    // The QUIT still ends it; nothing after it is answered.
    EXPECT_EQ(c.line(), std::nullopt);
    EXPECT_TRUE(c.closed_by_server());
}

struct ReadErrorCase {
    std::string name;
    std::string bytes;
};

TEST_F(TcpServer, ReadErrorsEndOnlyThatConnection) {
    const ReadErrorCase cases[] = {
        {"9000 bytes without a line end", std::string(9000, 'a')},
        {"8193 bytes before the line end", std::string(8193, 'a') + "\n"},
        {"not UTF-8", "PRIVMSG #danmark :\xff\xfe hej\r\n"},
        {"UTF-8 cut in the middle of a character", "PRIVMSG #danmark :bl\xc3\r\n"},
    };
    start();
    auto anna = member("anna");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bo = member("bo");
        EXPECT_EQ(anna->line(), ":bo!user@local JOIN :#danmark");
        bo->send_raw(c.bytes);
        EXPECT_TRUE(bo->closed_by_server());
        EXPECT_EQ(anna->line(), quit_line("bo"));
        EXPECT_EQ(anna->sync(), Lines{});
    }
}

TEST_F(TcpServer, LinesOfOneClientAreHandledInOrder) {
    start();
    auto anna = member("anna");
    auto bo = member("bo");
    EXPECT_EQ(anna->line(), ":bo!user@local JOIN :#danmark");
    // Fewer lines than a queue holds, so none may be dropped however the
    // two connections are scheduled.
    constexpr int COUNT = 200;
    std::string burst;
    for (int i = 0; i < COUNT; ++i)
        burst += "PRIVMSG #danmark :" + std::to_string(i) + "\r\n";
    bo->send_raw(burst);
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(anna->line(), ":bo!user@local PRIVMSG #danmark :" + std::to_string(i));
}

TEST_F(TcpServer, PipelinedRequestsGetEveryReplyInOrder) {
    start();
    auto anna = client("anna");
    // Far more replies than one queue holds, all caused by one burst of
    // input: the connection must write them as it goes, not drop them.
    constexpr int COUNT = 1000;
    std::string burst;
    for (int i = 0; i < COUNT; ++i)
        burst += "PING " + std::to_string(i) + "\r\n";
    anna->send_raw(burst);
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(anna->line(), ":Snakkonet PONG Snakkonet :" + std::to_string(i));
}

TEST_F(TcpServer, ClientThatStopsReadingLosesLinesAndOthersDoNot) {
    // However slow the machine, anna's stalled write must not end her
    // connection during the test.
    ServerOptions options;
    options.write_timeout = 120s;
    start(options);
    // Anna's tiny receive window makes the server's socket to her fill fast.
    auto anna = std::make_unique<Client>(port(), 4096);
    anna->register_as("anna");
    anna->send("JOIN #danmark");
    anna->sync();
    auto carl = member("carl");
    auto bo = member("bo");
    carl->read_until_line(":bo!user@local JOIN :#danmark");

    constexpr int PER_CHUNK = 100;
    const std::string padding(400, 'p');
    const std::size_t chunks = kernel_buffering() / (PER_CHUNK * padding.size()) + 10;
    int sent = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        std::string burst;
        for (int i = 0; i < PER_CHUNK; ++i)
            burst += "PRIVMSG #danmark :" + std::to_string(sent++) + " " + padding + "\r\n";
        bo->send_raw(burst);
        // Carl keeps reading and gets every line, in order.
        for (int i = sent - PER_CHUNK; i < sent; ++i)
            ASSERT_EQ(carl->line(), ":bo!user@local PRIVMSG #danmark :" + std::to_string(i) + " " + padding);
    }

    // Anna now reads: what reached her is in order, with lines missing.
    Lines lines = anna->drain(500ms);
    std::vector<int> numbers;
    for (const auto& l : lines)
        if (auto text = message_text(l); !text.empty())
            numbers.push_back(std::stoi(text));
    EXPECT_LT(numbers.size(), static_cast<std::size_t>(sent));
    EXPECT_GE(numbers.size(), Outbox::CAPACITY);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    // And she is still served.
    bo->send("PRIVMSG #danmark :slut");
    EXPECT_EQ(anna->line(), ":bo!user@local PRIVMSG #danmark :slut");
}

// Members that vanish while a broadcast is being written to them, and new
// connections that may be given the socket numbers just freed, disturb no
// one: who stays gets every line in order, and a new connection hears
// nothing that was meant for another.
TEST_F(TcpServer, ConnectionsComingAndGoingDuringBroadcastsDisturbNoOne) {
    start();
    auto anna = member("anna");
    auto bo = member("bo");
    anna->read_until_line(":bo!user@local JOIN :#danmark");
    constexpr int ROUNDS = 30;
    constexpr int COMERS = 5;
    constexpr int PER_ROUND = 40;  // with the joins and quits, well below a queue
    int sent = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::unique_ptr<Client>> comers;
        for (int k = 0; k < COMERS; ++k)
            comers.push_back(member("c" + std::to_string(round) + "x" + std::to_string(k)));
        const int first = sent;
        std::string burst;
        for (int i = 0; i < PER_ROUND; ++i)
            burst += "PRIVMSG #danmark :" + std::to_string(sent++) + "\r\n";
        bo->send_raw(burst);
        for (auto& comer : comers)
            comer->close();
        for (int k = 0; k < COMERS; ++k) {
            auto fresh = client("n" + std::to_string(round) + "x" + std::to_string(k));
            EXPECT_EQ(fresh->sync(), Lines{});
        }

        std::vector<int> numbers;
        for (const auto& l : anna->read_until_line(":bo!user@local PRIVMSG #danmark :" + std::to_string(sent - 1)))
            if (auto text = message_text(l); !text.empty())
                numbers.push_back(std::stoi(text));
        std::vector<int> expected(PER_ROUND);
        std::iota(expected.begin(), expected.end(), first);
        ASSERT_EQ(numbers, expected) << "round " << round;
    }
}

TEST_F(TcpServer, WriteThatStallsPastTheTimeOutEndsTheConnection) {
    ServerOptions options;
    options.write_timeout = 300ms;
    start(options);
    auto anna = std::make_unique<Client>(port(), 4096);
    anna->register_as("anna");
    anna->send("JOIN #danmark");
    anna->sync();
    // Bo floods and gets no copy of his own lines, so the only writes that
    // can stall are those to anna, who stops reading now.
    auto bo = member("bo");

    const std::string padding(400, 'p');
    const std::string quit = quit_line("anna");
    bool quit_seen = false;
    const std::size_t chunks = kernel_buffering() / (100 * padding.size()) + 10;
    for (std::size_t chunk = 0; chunk < chunks && !quit_seen; ++chunk) {
        std::string burst;
        for (int i = 0; i < 100; ++i)
            burst += "PRIVMSG #danmark :" + padding + "\r\n";
        bo->send_raw(burst);
        quit_seen = bo->line(1ms) == quit;
    }
    if (!quit_seen)
        quit_seen = bo->line(10s) == quit;
    EXPECT_TRUE(quit_seen);
    EXPECT_TRUE(anna->closed_by_server(10s));
}

// Checking a password takes long (here a stored hash at the cost ceilings),
// but only for the connection that sent it: the others are answered
// meanwhile, and its own replies keep their order.
TEST_F(TcpServer, APasswordCheckHoldsUpOnlyItsOwnConnection) {
    {
        auto store = db::open_store(data() / "snakko.sqlite");
        ASSERT_TRUE(store) << store.error();
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(::test::utf8(data() / "snakko.sqlite").c_str(), &raw), SQLITE_OK);
        const int inserted = sqlite3_exec(raw,
                                          "INSERT INTO accounts VALUES ('anna', '$argon2id$v=19$m=77824,t=8,p=1$"
                                          "c2FsdHNhbHRzYWx0c2FsdA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA')",
                                          nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ASSERT_EQ(inserted, SQLITE_OK);
    }
    start();
    auto bo = member("bo");
    auto cy = member("cy");
    bo->sync();
    // One write: the login comes right after the channel line, so by the time
    // cy has the line, bo's password is being checked.
    bo->send_raw("PRIVMSG #danmark :nu\r\nSNAKKO LOGIN anna :forkert-kodeord\r\nPING efter\r\n");
    const Lines seen = cy->read_until_line(":bo!user@local PRIVMSG #danmark :nu");
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back(), ":bo!user@local PRIVMSG #danmark :nu");
    cy->send("PING midt");
    EXPECT_EQ(cy->line(), ":Snakkonet PONG Snakkonet :midt");
    EXPECT_EQ(bo->line(50ms), std::nullopt);  // still being checked
    EXPECT_EQ(bo->line(), ":Snakkonet 400 bo :Forkert nick eller adgangskode.");
    EXPECT_EQ(bo->line(), ":Snakkonet PONG Snakkonet :efter");
}

TEST_F(TcpServer, OfFourRegistrationsOfOneNameExactlyOneWins) {
    start();
    std::vector<std::unique_ptr<Client>> racers;
    for (int i = 0; i < 4; ++i)
        racers.push_back(client("r" + std::to_string(i)));
    for (auto& racer : racers)
        racer->send("SNAKKO REGISTER delta :hemmeligt1");
    int winners = 0;
    for (std::size_t i = 0; i < racers.size(); ++i) {
        const std::string nick = "r" + std::to_string(i);
        SCOPED_TRACE(nick);
        const Lines got = racers[i]->read_until(
            [](const std::string& l) { return l.find(" 900 ") != std::string::npos || l.find(" 400 ") != std::string::npos; });
        if (!got.empty() && got.back().find(" 900 ") != std::string::npos) {
            ++winners;
            EXPECT_EQ(got, (Lines{":" + nick + "!user@local NICK :delta", ":Snakkonet 900 delta delta :Logget ind som delta."}));
        } else {
            EXPECT_EQ(got, Lines{":Snakkonet 400 " + nick + " :Nicket er allerede i brug."});
        }
    }
    EXPECT_EQ(winners, 1);
}

TEST_F(TcpServer, RegisteredChannelAndAccountSurviveARestart) {
    start();
    {
        auto anna = client("anna");
        anna->send("SNAKKO REGISTER anna :hemmelig1");
        EXPECT_EQ(anna->line(), ":Snakkonet 900 anna anna :Logget ind som anna.");
        anna->send("JOIN #klub");
        anna->send("TOPIC #klub :Vores klub");
        anna->send("INVITE Q #klub");
        auto lines = anna->sync();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            ":Q!service@Snakkonet PRIVMSG #klub :Kanalen er registreret. Jeg holder den åben og "
                            "husker ejeren."),
                  lines.end());
    }
    stop();
    start();
    auto bo = client("bo");
    bo->send("LIST");
    EXPECT_EQ(bo->sync(), (Lines{
                              ":Snakkonet 321 bo :Kanaler på Snakkonet",
                              ":Snakkonet 322 bo #danmark 0 :" + WELCOME_TOPIC,
                              ":Snakkonet 322 bo #klub 0 :Vores klub",
                              ":Snakkonet 323 bo :Slut på kanalliste.",
                          }));
    auto anna = client("anna2");
    anna->send("SNAKKO LOGIN anna :hemmelig1");
    EXPECT_EQ(anna->line(), ":anna2!user@local NICK :anna");
    EXPECT_EQ(anna->line(), ":Snakkonet 900 anna anna :Logget ind som anna.");
}

TEST_F(TcpServer, OlderDatabaseIsImportedAtStart) {
    {
        // An older installation's file: its house topic still the old default.
        auto old = db::open_store(data() / "vintra.sqlite");
        ASSERT_TRUE(old) << old.error();
        ASSERT_TRUE(old->save_room("#danmark", "Q", "Velkommen på VintraNet  /  Dansk IRC"));
        ASSERT_TRUE(old->save_room("#gammel", "anna", "Fra før"));
        ASSERT_TRUE(old->register_account("anna", "hemmelig1"));
    }
    start();
    EXPECT_TRUE(std::filesystem::exists(data() / "snakko.sqlite"));
    auto bo = client("bo");
    bo->send("LIST");
    EXPECT_EQ(bo->sync(), (Lines{
                              ":Snakkonet 321 bo :Kanaler på Snakkonet",
                              ":Snakkonet 322 bo #danmark 0 :" + WELCOME_TOPIC,
                              ":Snakkonet 322 bo #gammel 0 :Fra før",
                              ":Snakkonet 323 bo :Slut på kanalliste.",
                          }));
    bo->send("SNAKKO LOGIN anna :hemmelig1");
    EXPECT_EQ(bo->line(), ":bo!user@local NICK :anna");
    EXPECT_EQ(bo->line(), ":Snakkonet 900 anna anna :Logget ind som anna.");
}

TEST_F(TcpServer, SecondServerOnTheSameAddressFailsBeforeTouchingTheStore) {
    start();
    const auto untouched = make_temp_dir() / "never";
    ::test::ScopedEnv untouched_folder("SNAKKO_DATA", ::test::utf8(untouched));
    ServerOptions second;
    second.port = std::to_string(port());
    unsigned short second_port = 0;
    auto done = spawn(second, second_port);
    ASSERT_EQ(done.wait_for(DEADLINE), std::future_status::ready);
    auto result = done.get();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text.find("bind 127.0.0.1:" + std::to_string(port())), std::string::npos)
        << result.error();
    EXPECT_FALSE(std::filesystem::exists(untouched));
    // The first one is unaffected.
    client("anna");
}

// Another program must not bind the server's address beside it, even when it
// asks to share the address (which Windows would otherwise grant).
TEST_F(TcpServer, NoOtherSocketCanBindTheServersAddress) {
    start();
    asio::io_context io;
    for (bool share : {false, true}) {
        SCOPED_TRACE(share ? "asking to share the address" : "plain");
        asio::ip::tcp::acceptor other(io);
        other.open(asio::ip::tcp::v4());
        other.set_option(asio::socket_base::reuse_address(share));
        boost::system::error_code ec;
        other.bind({asio::ip::make_address("127.0.0.1"), port()}, ec);
        EXPECT_TRUE(ec) << "a second socket bound 127.0.0.1:" << port();
    }
    // The server still serves.
    client("anna");
}

TEST_F(TcpServer, AddressThatResolvesToNothingUsable) {
    start();
    ServerOptions bad;
    bad.host = "not a host name";
    unsigned short unused = 0;
    auto done = spawn(bad, unused);
    ASSERT_EQ(done.wait_for(DEADLINE), std::future_status::ready);
    auto result = done.get();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text.find("not a host name"), std::string::npos) << result.error();
}

TEST_F(TcpServer, IdleExitWaitsForTheLastConnectionToEnd) {
    ServerOptions options;
    options.idle_exit = true;
    options.idle_interval = 100ms;

    // Nobody ever connects: the first check ends it, successfully.
    start(options);
    ASSERT_EQ(done().wait_for(DEADLINE), std::future_status::ready);
    EXPECT_TRUE(done().get());
    stop();

    start(options);
    {
        auto anna = client("anna");
        // Several checks pass while she is connected, idle or not.
        EXPECT_EQ(done().wait_for(500ms), std::future_status::timeout);
        anna->send("JOIN #danmark");
        anna->sync();
        EXPECT_EQ(done().wait_for(300ms), std::future_status::timeout);
    }
    ASSERT_EQ(done().wait_for(DEADLINE), std::future_status::ready);
    EXPECT_TRUE(done().get());
}

// The check may fire in the very moment a client connects. That client is
// served and keeps the server alive; it is not left in the backlog of a
// server that exits.
TEST_F(TcpServer, IdleCheckServesAClientThatConnectsInThatMoment) {
    std::promise<unsigned short> bound;
    auto port_known = bound.get_future().share();
    auto connected = std::make_shared<std::promise<std::unique_ptr<Client>>>();
    auto first_check = std::make_shared<std::atomic<bool>>(true);
    ServerOptions options;
    options.idle_exit = true;
    options.idle_interval = 50ms;
    options.on_idle_check = [=] {
        if (first_check->exchange(false))
            connected->set_value(std::make_unique<Client>(port_known.get()));
    };
    start(options);
    bound.set_value(port());

    auto arriving = connected->get_future();
    ASSERT_EQ(arriving.wait_for(DEADLINE), std::future_status::ready);
    std::unique_ptr<Client> anna = arriving.get();
    anna->register_as("anna");
    EXPECT_EQ(done().wait_for(200ms), std::future_status::timeout);
    anna->close();
    ASSERT_EQ(done().wait_for(DEADLINE), std::future_status::ready);
    EXPECT_TRUE(done().get());
}

TEST_F(TcpServer, WithoutIdleExitTheServerKeepsRunning) {
    ServerOptions options;
    options.idle_interval = 50ms;
    start(options);
    EXPECT_EQ(done().wait_for(400ms), std::future_status::timeout);
    client("anna");
}

}  // namespace
}  // namespace snakko::server::test
