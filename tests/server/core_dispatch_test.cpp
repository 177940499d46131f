// Line validation, commands served before a nick, NICK and disconnect.

#include "core_fixture.hpp"

namespace snakko::server::test {
namespace {

// Feeds lines to the dispatcher in-process and checks its two separate outputs: the reply returned
// to the caller, empty on success and the refusal text otherwise, and the lines queued in each
// connection's outbox. Reading an outbox empties it, so a check sees only what was queued since
// the last read or drain. Lists are compared whole, so an extra, missing or reordered line fails.
// Each test gets its own state, but connections, nicks and channels carry over between steps
// within a test.
const std::string WELCOME_TAIL = " :Velkommen på Snakkonet. Brug /list for at finde en kanal.";
const std::string INVALID = "Ugyldig besked.";
const std::string NEEDS_NICK = "Vælg først et nick.";
const std::string UNKNOWN = "Ukendt kommando. Skriv /help.";
const std::string BAD_NICK = "Ugyldigt eller reserveret nick. Start med et bogstav.";
const std::string IN_USE = "Nicket er allerede i brug.";

// A refusal is returned and not queued, so a refused row pairs a reply text with an empty queue,
// while a served PING has no reply text and one queued line.
struct LineCase {
    std::string name;
    bool with_nick;
    std::string line;
    Reply reply;
    Lines queued;
};

TEST_F(ServerCore, LinesAreValidatedAndRefusedBeforeDispatch) {
    const std::string pong = ":Snakkonet PONG Snakkonet :";
    const std::string token_1019(1019, 'x');  // "PING " + 1019 = 1024 bytes
    // The NUL row passes its length, 8, because building the string from the bare literal would
    // stop at the NUL and send "PING a", which is valid. The FROB rows fix the order of checks:
    // without a nick even an unknown command gets the nick refusal.
    const std::vector<LineCase> cases{
        {"1024 bytes handled", false, "PING " + token_1019, OK, {pong + token_1019}},
        {"1025 bytes refused", false, "PING " + token_1019 + "x", INVALID, {}},
        {"CR inside", false, "PING a\rb", INVALID, {}},
        {"LF inside", false, "PING a\nb", INVALID, {}},
        {"NUL inside", false, std::string("PING a\0b", 8), INVALID, {}},
        {"prefix", true, ":anna PRIVMSG anna :hej", INVALID, {}},
        {"message tags", true, "@time=now PING x", INVALID, {}},
        {"JOIN before nick", false, "JOIN #a", NEEDS_NICK, {}},
        {"unknown before nick", false, "FROB", NEEDS_NICK, {}},
        {"empty before nick", false, "", NEEDS_NICK, {}},
        {"unknown after nick", true, "FROB x", UNKNOWN, {}},
        {"empty after nick", true, "", UNKNOWN, {}},
        {"NOTICE is unknown", true, "NOTICE anna :hej", UNKNOWN, {}},
        {"USER ignored", false, "USER snakko 0 * :Snakkonet", OK, {}},
        {"PONG ignored", false, "PONG :x", OK, {}},
        {"PING without token", false, "PING", OK, {pong}},
        {"PING lower case, trailing", false, "ping :a b", OK, {pong + "a b"}},
        {"CAP LS 302", false, "CAP LS 302", OK, {":Snakkonet CAP * LS :"}},
        {"CAP ls lower case", false, "CAP ls", OK, {}},
        {"CAP END", false, "CAP END", OK, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionId id = c.with_nick ? user("anna") : connect();
        EXPECT_EQ(send(id, c.line), c.reply);
        EXPECT_EQ(lines(id), c.queued);
        // Frees the nick for the next row; otherwise user("anna") would be refused as already in
        // use.
        disconnect(state(), id);
    }
}

TEST_F(ServerCore, NumericToConnectionWithoutNickIsAddressedToStar) {
    const ConnectionId id = connect();
    // Unlike a refusal from handle_line, this one is queued, as numeric 400 with * where the nick
    // would stand.
    send_refusal(state(), id, NEEDS_NICK);
    EXPECT_EQ(lines(id), Lines{":Snakkonet 400 * :" + NEEDS_NICK});
}

TEST_F(ServerCore, FirstNickGetsOnlyTheWelcome) {
    const ConnectionId id = connect();
    EXPECT_EQ(send(id, "NICK anna"), OK);
    EXPECT_EQ(lines(id), Lines{":Snakkonet 001 anna" + WELCOME_TAIL});
    EXPECT_EQ(state().users.at(id).nick, "anna");
}

TEST_F(ServerCore, NickRefusals) {
    const ConnectionId holder = user("anna");
    struct Case {
        std::string line;
        Reply reply;
    };
    // ANNA is well formed and fails only because the holder's "anna" matches regardless of case;
    // sNaKkO shows that the reserved name is matched the same way.
    const std::vector<Case> cases{
        {"NICK", BAD_NICK},     {"NICK 1abc", BAD_NICK}, {"NICK Q", BAD_NICK},
        {"NICK sNaKkO", BAD_NICK}, {"NICK a|b", BAD_NICK}, {"NICK ANNA", IN_USE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ConnectionId id = connect();
        EXPECT_EQ(send(id, c.line), c.reply);
        // A refused NICK leaves the connection registered with an empty nick.
        EXPECT_EQ(state().users.at(id).nick, "");
        EXPECT_EQ(lines(id), Lines{});
    }
    EXPECT_EQ(lines(holder), Lines{});
}

TEST_F(ServerCore, NickChangeReachesSelfAndPeersOnceEach) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    // Two shared channels make a duplicate visible: announcing once per channel would give bert
    // the line twice. Carl joins neither.
    for (const char* line : {"JOIN #a", "JOIN #b"}) {
        ASSERT_EQ(send(anna, line), OK);
        ASSERT_EQ(send(bert, line), OK);
    }
    drain();

    // Same bytes: nothing at all.
    EXPECT_EQ(send(anna, "NICK anna"), OK);
    EXPECT_EQ(lines(anna), Lines{});
    EXPECT_EQ(lines(bert), Lines{});

    // Only the letter case changes: the user may take its own nick back in
    // another case, and everybody sharing a channel hears it once.
    EXPECT_EQ(send(anna, "NICK Anna"), OK);
    // The prefix still carries the old nick, the one peers know the user by.
    const Lines expected{":anna!user@local NICK :Anna"};
    EXPECT_EQ(lines(anna), expected);
    EXPECT_EQ(lines(bert), expected);
    EXPECT_EQ(lines(carl), Lines{});
    EXPECT_EQ(state().users.at(anna).nick, "Anna");

    // A peer-less user hears its own change.
    EXPECT_EQ(send(carl, "NICK cecilie"), OK);
    EXPECT_EQ(lines(carl), Lines{":carl!user@local NICK :cecilie"});
    EXPECT_EQ(lines(anna), Lines{});
}

TEST_F(ServerCore, DisconnectAnnouncesQuitRemovesEmptyChannelAndHandsOverOperator) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    // Anna joins first and so holds operator in #a until she leaves.
    for (ConnectionId id : {anna, bert, carl})
        ASSERT_EQ(send(id, "JOIN #a"), OK);
    ASSERT_EQ(send(anna, "JOIN #solo"), OK);
    ASSERT_EQ(send(carl, "JOIN #b"), OK);
    drain();

    disconnect(state(), anna);
    // The name list follows the QUIT and already shows the result: anna is gone and bert carries
    // the @ operator mark.
    const Lines expected{":anna!user@local QUIT :Offline", ":Snakkonet 353 bert = #a :@bert carl",
                         ":Snakkonet 366 bert #a :Slut på nickliste"};
    EXPECT_EQ(lines(bert), expected);
    EXPECT_EQ(lines(carl), (Lines{":anna!user@local QUIT :Offline", ":Snakkonet 353 carl = #a :@bert carl",
                                  ":Snakkonet 366 carl #a :Slut på nickliste"}));
    EXPECT_EQ(channel("#solo"), nullptr);
    EXPECT_FALSE(state().users.contains(anna));
    EXPECT_EQ(mode_of("#a", bert), MODE_OPERATOR);
    EXPECT_EQ(mode_of("#b", carl), MODE_OPERATOR);

    // A nickless connection leaves without reaching anybody else.
    const ConnectionId anonymous = connect();
    disconnect(state(), anonymous);
    // The outbox can still be read after the disconnect because the fixture shares ownership of
    // it. With no nick, the prefix starts with a bare "!".
    EXPECT_EQ(lines(anonymous), Lines{":!user@local QUIT :Offline"});
    EXPECT_EQ(lines(bert), Lines{});
}

}  // namespace
}  // namespace snakko::server::test
