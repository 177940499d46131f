// Accounts, channel registration through Q, restarts and the loading of
// stored rooms. Each account test hashes only a few passwords (Argon2 is
// deliberately slow).

#include "core_fixture.hpp"

#include "irc/line.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace snakko::server::test {
namespace {

const std::string PASSWORD = "hemmeligt1";
const std::string NOT_MEMBER = "Du er ikke i den kanal.";
const std::string NOT_OPERATOR = "Kun en kanaloperatør kan gøre det.";
const std::string PROTECTED = "Du kan ikke ændre dig selv eller ejeren.";
const std::string Q_HERE = "Q er her allerede.";
const std::string NEEDS_ACCOUNT = "Log ind eller opret en konto for at invitere Q.";
const std::string UNKNOWN = "Ukendt kommando. Skriv /help.";

std::string names(const std::string& to, const std::string& key, const std::string& entries) {
    return ":Snakkonet 353 " + to + " = " + key + " :" + entries;
}
std::string names_end(const std::string& to, const std::string& key) {
    return ":Snakkonet 366 " + to + " " + key + " :Slut på nickliste";
}

TEST_F(ServerCore, RegisterAndLogin) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");

    // Refusals that never reach the password hashing.
    struct Case {
        std::string line;
        Reply reply;
    };
    const std::vector<Case> refusals{
        {"SNAKKO REGISTER carl :kort", "Brug 8–128 tegn i adgangskoden."},
        {"SNAKKO REGISTER 9carl :" + PASSWORD, "Ugyldigt eller reserveret nick. Start med et bogstav."},
        {"SNAKKO REGISTER q :" + PASSWORD, "Ugyldigt eller reserveret nick. Start med et bogstav."},
        {"SNAKKO REGISTER ANNA :" + PASSWORD, "Nicket er allerede i brug."},
        {"SNAKKO register carl :" + PASSWORD, "Ukendt kontokommando."},
        {"SNAKKO LOGIN carl :" + PASSWORD, "Forkert nick eller adgangskode."},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(send(carl, c.line), c.reply);
        EXPECT_FALSE(state().users.at(carl).account);
    }
    EXPECT_EQ(lines(carl), Lines{});

    // The nick already is the name: no NICK line, only the 900.
    EXPECT_EQ(send(anna, "SNAKKO REGISTER anna :" + PASSWORD), OK);
    EXPECT_EQ(lines(anna), Lines{":Snakkonet 900 anna anna :Logget ind som anna."});
    EXPECT_EQ(state().users.at(anna).account, "anna");
    EXPECT_EQ(send(anna, "SNAKKO LOGIN bert :" + PASSWORD), "Du er allerede logget ind.");
    EXPECT_EQ(send(anna, "WHOIS anna"), OK);
    EXPECT_EQ(lines(anna), Lines{":Snakkonet 311 anna anna user local * :Registreret"});

    // While another connection holds the nick, the password is not even
    // looked at (a wrong one would give a different answer).
    EXPECT_EQ(send(bert, "SNAKKO LOGIN Anna :wrong-password"), "Nicket er allerede i brug.");
    disconnect(state(), anna);
    drain();

    // A guest cannot take a registered nick in any case.
    EXPECT_EQ(send(carl, "NICK ANNA"), "Nicket er registreret. Brug Konto for at logge ind.");
    EXPECT_EQ(send(bert, "SNAKKO LOGIN anna :wrong-password"), "Forkert nick eller adgangskode.");
    EXPECT_FALSE(state().users.at(bert).account);

    // Name in other letter case: the nick becomes the name as written, the
    // account is kept in lower case, and the 900 follows the NICK line.
    EXPECT_EQ(send(bert, "SNAKKO LOGIN ANNA :" + PASSWORD), OK);
    EXPECT_EQ(lines(bert), (Lines{":bert!user@local NICK :ANNA", ":Snakkonet 900 ANNA ANNA :Logget ind som ANNA."}));
    EXPECT_EQ(state().users.at(bert).account, "anna");
    EXPECT_EQ(send(bert, "NICK anna"), OK);
    EXPECT_EQ(state().users.at(bert).nick, "anna");
    EXPECT_EQ(send(carl, "SNAKKO REGISTER Anna :" + PASSWORD), "Nicket er allerede i brug.");
}

// The connection task hashes without the lock, so other connections act
// between an account command and its end; the end must answer as if the
// command had been handled whole at that moment, and of two registrations of
// one name exactly one wins.
TEST_F(ServerCore, AnAccountCommandIsCheckedAgainAfterItsHash) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    auto begin = [&](ConnectionId id, const std::string& line) {
        Handled handled = dispatch_line(state(), id, line);
        const Reply refusal = reply(handled.done);
        EXPECT_FALSE(refusal) << line << ": " << *refusal;
        EXPECT_TRUE(handled.attempt) << line;
        return handled.attempt.value_or(AccountAttempt{});
    };
    auto finish = [&](ConnectionId id, const AccountAttempt& attempt) {
        return reply(finish_account(state(), id, attempt, prove_account(attempt)));
    };
    auto rows = [&](const std::string& name) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(::test::utf8(database()).c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM accounts WHERE nick = ? COLLATE NOCASE", -1, &q, nullptr);
        sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        const int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
        sqlite3_finalize(q);
        sqlite3_close(raw);
        return n;
    };

    // Two registrations of one name: the first to finish wins, the other gets
    // the answer it would get now (the winner holds the nick).
    const AccountAttempt by_anna = begin(anna, "SNAKKO REGISTER delta :" + PASSWORD);
    const AccountAttempt by_bert = begin(bert, "SNAKKO REGISTER Delta :" + PASSWORD);
    EXPECT_EQ(lines(anna), Lines{});  // nothing before the hash is done
    EXPECT_EQ(finish(bert, by_bert), OK);
    EXPECT_EQ(lines(bert), (Lines{":bert!user@local NICK :Delta", ":Snakkonet 900 Delta Delta :Logget ind som Delta."}));
    EXPECT_EQ(finish(anna, by_anna), "Nicket er allerede i brug.");
    EXPECT_FALSE(state().users.at(anna).account);
    EXPECT_EQ(lines(anna), Lines{});
    EXPECT_EQ(rows("delta"), 1);

    // The winner has moved to another nick meanwhile: the name is taken all the same.
    const AccountAttempt late = begin(carl, "SNAKKO REGISTER echo :" + PASSWORD);
    const AccountAttempt first = begin(anna, "SNAKKO REGISTER ECHO :" + PASSWORD);
    EXPECT_EQ(finish(anna, first), OK);
    ASSERT_EQ(send(anna, "NICK anna"), OK);
    EXPECT_EQ(finish(carl, late), "Nicket er allerede registreret.");
    EXPECT_FALSE(state().users.at(carl).account);
    EXPECT_EQ(rows("echo"), 1);
    drain();

    // A login whose name another connection took while it was being checked.
    ASSERT_EQ(send(bert, "NICK bert"), OK);
    const AccountAttempt login = begin(carl, "SNAKKO LOGIN delta :" + PASSWORD);
    ASSERT_EQ(send(bert, "NICK delta"), OK);  // bert is logged in to delta
    EXPECT_EQ(finish(carl, login), "Nicket er allerede i brug.");
    EXPECT_FALSE(state().users.at(carl).account);
    ASSERT_EQ(send(bert, "NICK bert"), OK);
    drain();
    // Unhindered, it goes through with the usual replies.
    const AccountAttempt again = begin(carl, "SNAKKO LOGIN DELTA :" + PASSWORD);
    EXPECT_EQ(finish(carl, again), OK);
    EXPECT_EQ(lines(carl), (Lines{":carl!user@local NICK :DELTA", ":Snakkonet 900 DELTA DELTA :Logget ind som DELTA."}));
    EXPECT_EQ(state().users.at(carl).account, "delta");
}

TEST_F(ServerCore, InviteQRegistersChannelThatSurvivesEmptyAndRestart) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    ASSERT_EQ(send(anna, "JOIN #Klub"), OK);
    ASSERT_EQ(send(bert, "JOIN #klub"), OK);
    ASSERT_EQ(send(anna, "JOIN #danmark"), OK);
    drain();

    struct Case {
        ConnectionId from;
        std::string line;
        Reply reply;
    };
    const std::vector<Case> refusals{
        {anna, "INVITE Q #klub", NEEDS_ACCOUNT},
        {anna, "INVITE bert #klub", UNKNOWN},
        {anna, "INVITE qq #klub", UNKNOWN},
        {anna, "INVITE", UNKNOWN},
        {bert, "INVITE Q #klub", NOT_OPERATOR},
        {carl, "INVITE Q #klub", NOT_MEMBER},
        // Nobody is operator in the house channel; the answer is still that Q is there.
        {anna, "INVITE q #DANMARK", Q_HERE},
        {carl, "INVITE Q #danmark", NOT_MEMBER},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(send(c.from, c.line), c.reply);
    }
    EXPECT_FALSE(channel("#klub")->owner);

    ASSERT_EQ(send(anna, "SNAKKO REGISTER anna :" + PASSWORD), OK);
    drain();
    EXPECT_EQ(send(anna, "INVITE Q #KLUB"), OK);
    for (auto [id, nick] : {std::pair{anna, "anna"}, {bert, "bert"}}) {
        SCOPED_TRACE(nick);
        EXPECT_EQ(lines(id), (Lines{":Q!service@Snakkonet JOIN :#klub",
                                    ":Q!service@Snakkonet PRIVMSG #klub :Kanalen er registreret. Jeg holder den "
                                    "åben og husker ejeren.",
                                    names(nick, "#klub", "@Q @anna bert"), names_end(nick, "#klub")}));
    }
    EXPECT_EQ(channel("#klub")->owner, "anna");
    EXPECT_EQ(send(bert, "INVITE Q #klub"), Q_HERE);

    // The owner cannot be touched, even by another operator.
    ASSERT_EQ(send(anna, "MODE #klub +o bert"), OK);
    EXPECT_EQ(send(bert, "MODE #klub -o anna"), PROTECTED);
    EXPECT_EQ(send(bert, "KICK #klub anna"), PROTECTED);

    // Topic changes of a registered channel are stored.
    ASSERT_EQ(send(bert, "TOPIC #klub :Klubbens emne"), OK);
    auto rooms = state().store.load_rooms();
    ASSERT_TRUE(rooms);
    EXPECT_NE(std::find(rooms->begin(), rooms->end(), db::RoomRow{"#klub", "anna", "Klubbens emne"}), rooms->end());

    ASSERT_EQ(send(anna, "PART #klub"), OK);
    ASSERT_EQ(send(bert, "PART #klub"), OK);
    ASSERT_NE(channel("#klub"), nullptr);
    drain();
    ASSERT_EQ(send(carl, "LIST"), OK);
    const Lines listed = lines(carl);
    EXPECT_NE(std::find(listed.begin(), listed.end(), ":Snakkonet 322 carl #klub 0 :Klubbens emne"), listed.end());

    start();
    ASSERT_NE(channel("#klub"), nullptr);
    EXPECT_EQ(channel("#klub")->owner, "anna");
    EXPECT_EQ(channel("#klub")->topic, "Klubbens emne");

    // A guest gets no mode, and regains '@' by logging in to the owner account.
    const ConnectionId back = user("gaest");
    ASSERT_EQ(send(back, "JOIN #klub"), OK);
    EXPECT_EQ(mode_of("#klub", back), MODE_NONE);
    lines(back);
    ASSERT_EQ(send(back, "SNAKKO LOGIN anna :" + PASSWORD), OK);
    EXPECT_EQ(lines(back), (Lines{":gaest!user@local NICK :anna", names("anna", "#klub", "@Q @anna"),
                                  names_end("anna", "#klub"), ":Snakkonet 900 anna anna :Logget ind som anna."}));
    // And the owner gets '@' when joining.
    ASSERT_EQ(send(back, "PART #klub"), OK);
    ASSERT_EQ(send(back, "JOIN #klub"), OK);
    EXPECT_EQ(mode_of("#klub", back), MODE_OPERATOR);
}

TEST_F(ServerCore, StoreFailuresChangeNothing) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    for (const char* line : {"JOIN #klub", "JOIN #andet"}) {
        ASSERT_EQ(send(anna, line), OK);
        ASSERT_EQ(send(bert, line), OK);
    }
    ASSERT_EQ(send(anna, "SNAKKO REGISTER anna :" + PASSWORD), OK);
    ASSERT_EQ(send(anna, "INVITE Q #klub"), OK);
    ASSERT_EQ(send(anna, "TOPIC #klub :gammelt"), OK);
    drain();

    // Another program takes the table away under the running server.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(::test::utf8(database()).c_str(), &other), SQLITE_OK);
    const int dropped = sqlite3_exec(other, "DROP TABLE rooms", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(dropped, SQLITE_OK);

    EXPECT_EQ(send(anna, "TOPIC #klub :nyt"), "Kunne ikke gemme emnet.");
    EXPECT_EQ(channel("#klub")->topic, "gammelt");
    EXPECT_EQ(send(anna, "INVITE Q #andet"), "Kunne ikke registrere kanalen.");
    EXPECT_FALSE(channel("#andet")->owner);
    EXPECT_EQ(lines(anna), Lines{});
    EXPECT_EQ(lines(bert), Lines{});

    // An ordinary channel's topic does not need the store.
    EXPECT_EQ(send(anna, "TOPIC #andet :nyt"), OK);
}

TEST_F(ServerCore, StoredRoomsAreLoadedDefensively) {
    {
        db::Store store = open_store();
        const std::string long_topic = "x" + [] {
            std::string s;
            for (int i = 0; i < 300; ++i)
                s += "æ";
            return s;
        }();
        for (const db::RoomRow& row : std::vector<db::RoomRow>{
                 {"#Caps", "bob", "t"},
                 {"no-hash", "bob", "t"},
                 {"#a b", "bob", "t"},
                 {"#breaks", "bob", std::string("a\r\nb\0c", 6)},
                 {"#long", "bob", long_topic},
                 {"#utf", "bob", "a\xff" "b\xc3"},
             })
            ASSERT_TRUE(store.save_room(row.name, row.owner, row.topic));
    }
    testing::internal::CaptureStderr();
    start();
    const std::string errors = testing::internal::GetCapturedStderr();
    for (const char* skipped : {"#Caps", "no-hash", "#a b"}) {
        SCOPED_TRACE(skipped);
        EXPECT_EQ(channel(skipped), nullptr);
        EXPECT_NE(errors.find(skipped), std::string::npos);
    }
    ASSERT_NE(channel("#breaks"), nullptr);
    EXPECT_EQ(channel("#breaks")->topic, "a  b c");
    EXPECT_EQ(channel("#breaks")->owner, "bob");
    ASSERT_NE(channel("#long"), nullptr);
    EXPECT_EQ(channel("#long")->topic.size(), 239u);  // "x" and 119 whole "æ"
    EXPECT_EQ(channel("#utf")->topic, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    // Everything a joiner or a lister receives can be written.
    const ConnectionId anna = user("anna");
    for (const char* line : {"JOIN #breaks", "JOIN #long", "JOIN #utf", "LIST"})
        ASSERT_EQ(send(anna, line), OK);
    for (const std::string& line : lines(anna)) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(irc::is_writable_line(line));
    }

    // The file itself is left as it was.
    auto rooms = state().store.load_rooms();
    ASSERT_TRUE(rooms);
    EXPECT_EQ(rooms->size(), 7u);
}

}  // namespace
}  // namespace snakko::server::test
