// Server lines and the end of a connection turned into chat state.

#include "harness.hpp"

#include <regex>

namespace snakko::chat {
namespace {

using testing::Harness;
using testing::Said;
using testing::said;
using testing::names;
using Lines = std::vector<std::string>;

// Where one received line is stored and what it sends. The connection is
// registered as "nord" on the local server, in #mix with bob and carl, and
// has a private conversation "anna"; #mix is selected.
struct DisplayCase {
    const char* what;
    std::string line;
    std::string lands_in;  // conversation that gets the new line; empty: none gets one
    // Sender and text of the new line. The sender is empty for what the client words itself and
    // for plain server text: a notice from Q is {"", "Q  Hej med dig"}, a channel message from bob
    // is {"bob", "hej"}.
    Said stored;
    // Compared as a whole, so the empty default means the line must be met with silence. The one
    // row that fills it is MODE on an IRC network.
    Lines sent = {};
    // Picks the network's rules: the same kind of MODE line asks for NAMES on net::Irc and sends
    // nothing on net::Local.
    net::ConnectionTarget target = net::Local{};
};


// The order gives the tabs Status, #mix, anna, since a newly opened conversation goes last. The
// caller still has to select the tab it wants in view.
Harness prepared(const net::ConnectionTarget& target) {
    Harness h(target, "nord");
    h.register_and_join("#mix", {"@nord", "bob", "+carl"});
    open_conversation(h.c, "anna");
    return h;
}

// Rows such as 433, 403 and NOTICE do not name #mix and land there because it is the selected
// conversation, while plain numerics and malformed lines go to Status whatever is selected. A
// change to the routing should therefore be tried with a selection other than Status, as here.
TEST(ChatEvents, EachLineLandsWhereItBelongs) {
    const std::string dot = "\u00b7";
    const DisplayCase cases[] = {
        {"311 whois", ":srv 311 nord bob bobby example.org * :Bob B", "#mix",
         {"", "bob " + dot + " bobby@example.org " + dot + " Bob B"}},
        {"322 list entry", ":srv 322 nord #mix 3 :Fredagsmix", "Status",
         {"", "#mix   " + dot + "   3 online   " + dot + "   Fredagsmix"}},
        {"433 nick in use", ":srv 433 * bob :Nickname is already in use", "#mix",
         {"", "Nicket er optaget. Prøv /nick nytNavn."}},
        {"JOIN of another user", ":anna!a@h JOIN #mix", "#mix", {"", "*** anna kom ind i #mix."}},
        {"PART of another user", ":bob!b@h PART #mix :farvel", "#mix", {"", "*** bob forlod #mix."}},
        {"KICK of another user", ":nord!n@h KICK #mix carl :ud", "#mix", {"", "*** carl forlod #mix."}},
        {"PART for an unknown channel", ":bob!b@h PART #nope", "", {}},
        {"KICK in an unknown channel", ":x!b@h KICK #nope bob", "", {}},
        {"TOPIC", ":bob!b@h TOPIC #mix :Ny uge", "#mix", {"", "*** bob ændrede emnet til Ny uge"}},
        {"TOPIC for an unknown channel", ":bob!b@h TOPIC #nope :x", "", {}},
        {"MODE on the local server", ":Q!q@h MODE #mix +o bob", "#mix", {"", "*** Q satte +o bob"}},
        {"MODE on an IRC network asks for names", ":op!o@h MODE #mix +v bob", "#mix", {"", "*** op satte +v bob"},
         {"NAMES #mix"}, net::Irc{"irc.example.org", 6697}},
        {"MODE on a user falls through", ":nord MODE nord :+i", "Status", {"", "+i"}},
        {"NOTICE", ":Q!q@h NOTICE nord :Hej med dig", "#mix", {"", "Q  Hej med dig"}},
        {"NOTICE keeps CTCP framing", ":bob!b@h NOTICE nord :\x01VERSION\x01", "#mix", {"", "bob  \x01VERSION\x01"}},
        {"ERROR without a source", "ERROR :Closing link", "#mix", {"", "  Closing link"}},
        {"PRIVMSG to a channel", ":bob!b@h PRIVMSG #mix :hej", "#mix", {"bob", "hej"}},
        {"PRIVMSG to me opens the sender's conversation", ":Carl!c@h PRIVMSG nord :hej", "Carl", {"Carl", "hej"}},
        {"PRIVMSG from me goes to its target", ":NORD!n@h PRIVMSG anna :hej", "anna", {"NORD", "hej"}},
        {"PRIVMSG action", ":bob!b@h PRIVMSG #mix :\x01" "ACTION danser\x01", "#mix", {"", "* bob danser"}},
        {"PRIVMSG without source", "PRIVMSG #mix :hej", "Status", {"", "hej"}},
        {"server error numeric", ":srv 403 nord #x :Ingen kanal", "#mix", {"", "! Ingen kanal"}},
        {"5xx numeric", ":srv 501 nord :Ukendt", "#mix", {"", "! Ukendt"}},
        {"400 once registered", ":srv 400 nord :Forkert adgangskode.", "#mix", {"", "! Forkert adgangskode."}},
        {"900 on an IRC network is just text", ":srv 900 nord nord!n@h acct :Logged in", "Status",
         {"", "Logged in"}, {}, net::Irc{"irc.example.org", 6697}},
        {"INVITE shows only the channel", ":bob!b@h INVITE nord #hemmelig", "Status", {"", "#hemmelig"}},
        {"PING is stored, not answered", "PING :srv.example", "Status", {"", "srv.example"}},
        {"other numeric", ":srv 375 nord :- Dagens besked", "Status", {"", "- Dagens besked"}},
        {"empty last parameter stores nothing", ":srv 376 nord :", "", {}},
        {"names reply shows nothing", ":srv 353 nord = #mix :bob", "", {}},
        {"topic numeric shows nothing", ":srv 332 nord #mix :Emne", "", {}},
        // A line without what its row reads is shown as it came and changes nothing.
        {"JOIN without a channel", ":x!u@h JOIN", "Status", {"", ":x!u@h JOIN"}},
        {"JOIN of an empty channel", ":x!u@h JOIN :", "Status", {"", ":x!u@h JOIN :"}},
        {"PART without a channel", ":bob!b@h PART", "Status", {"", ":bob!b@h PART"}},
        {"KICK without a nick", ":nord!n@h KICK #mix", "Status", {"", ":nord!n@h KICK #mix"}},
        {"NICK to nothing", ":bob!b@h NICK :", "Status", {"", ":bob!b@h NICK :"}},
        {"TOPIC without a topic", ":bob!b@h TOPIC #mix", "Status", {"", ":bob!b@h TOPIC #mix"}},
        {"PRIVMSG without a text", ":bob!b@h PRIVMSG #mix", "Status", {"", ":bob!b@h PRIVMSG #mix"}},
        {"900 without an account", ":fake 900 nord", "Status", {"", ":fake 900 nord"}},
        {"900 with an empty account", ":fake 900 nord  :Logget ind", "Status", {"", ":fake 900 nord  :Logget ind"}},
        {"353 without the channel", ":srv 353 nord = :bob", "Status", {"", ":srv 353 nord = :bob"}},
        {"366 without the channel", ":srv 366 nord", "Status", {"", ":srv 366 nord"}},
        {"322 without the count", ":srv 322 nord #mix", "Status", {"", ":srv 322 nord #mix"}},
    };
    // Each row gets a Harness of its own, so a PART or KICK in one row cannot change the members
    // or tabs the next one starts from.
    for (const DisplayCase& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h = prepared(k.target);
        // Set explicitly because the expected place of several rows depends on the selection, and
        // anna was opened after #mix.
        select_conversation(h.c, *find_conversation(h.c, "#mix"));
        std::vector<std::size_t> before;
        for (const Conversation& conversation : h.c.conversations)
            before.push_back(conversation.lines.size());
        const std::size_t count = h.c.conversations.size();

        h.feed({k.line});
        // No row may log the user in: the 900 lines in the table either come from an IRC network
        // or lack a usable account.
        EXPECT_FALSE(h.c.account);

        for (std::size_t i = 0; i < h.c.conversations.size(); ++i) {
            const Conversation& conversation = h.c.conversations[i];
            // A tab the line itself opened has no earlier count and starts from 0. The private
            // message from Carl opens the fourth tab, at index 3 with count 3, which must then
            // hold exactly one line.
            const std::size_t old = i < count ? before[i] : 0;
            // An empty lands_in equals no tab's name, so for those rows every conversation takes
            // the else branch and must be unchanged.
            if (conversation.name == k.lands_in) {
                // Has to stop the test on failure, because back() on the next line needs at least
                // one stored line.
                ASSERT_EQ(conversation.lines.size(), old + 1) << conversation.name;
                EXPECT_EQ(said(conversation).back(), k.stored);
            } else {
                EXPECT_EQ(conversation.lines.size(), old) << conversation.name;
            }
        }
        EXPECT_EQ(h.sent(), k.sent);
    }
}

// Two steps that depend on the server: the welcome makes the client ask for #danmark, and the tab
// is filled and selected when the server's own JOIN line comes back. The connection starts as
// "Nord" and the server answers "nord", which shows whose spelling is kept.
TEST(ChatEvents, WelcomeOnTheLocalServerConfirmsTheNickAndJoinsTheHouseChannel) {
    Harness h(net::Local{}, "Nord");
    h.feed({":srv 001 nord :Velkommen til Snakkonet, nord"});
    EXPECT_TRUE(h.c.registered);
    EXPECT_EQ(h.c.nick, "nord");  // the server's spelling wins
    EXPECT_EQ(h.c.nick_to_save, "nord");
    EXPECT_EQ(h.last_of("Status"), (Said{"", "Velkommen til Snakkonet, nord"}));
    EXPECT_EQ(h.sent(), Lines{"JOIN #danmark"});

    h.feed({":nord!n@127.0.0.1 JOIN #danmark"});
    EXPECT_EQ(h.selected_name(), "#danmark");
    EXPECT_EQ(said(h.conv("#danmark")), (std::vector<Said>{{"", "Du er nu i #danmark."}}));
    // The nick is listed from the JOIN line alone; no 353 listing has arrived yet.
    EXPECT_EQ(h.conv("#danmark").members, Lines{"nord"});
}

// The counterpart on a foreign network: registration counts, but no nick is offered for saving and
// no channel is joined. The user gets a hint about /join instead.
TEST(ChatEvents, WelcomeOnAnIrcNetworkOnlyExplains) {
    Harness h(net::Irc{"irc.example.org", 6697}, "nord");
    h.feed({":srv 001 nord :Welcome"});
    EXPECT_TRUE(h.c.registered);
    EXPECT_FALSE(h.c.nick_to_save);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(said(h.c.conversations[0]).back(),
              (Said{"", "Forbundet. Skriv /join #kanal for at gå ind i en kanal."}));
}

// A nick the server reports for us later becomes the NICK line of a new
// connection, so only a sound one is taken.
TEST(ChatEvents, OnlyASoundNickFromTheServerBecomesOurs) {
    // The reported nick is tried by both routes a server has for naming us, the 001 welcome and a
    // NICK line, and `taken` is the outcome expected from each.
    struct Case {
        const char* what;
        net::ConnectionTarget target;
        std::string reported;
        bool taken;
    };
    // Here the test is only whether the nick fits in a NICK line. "NICK " takes 5 bytes and the
    // line end 2 of the 512 an IRC line may have, which leaves 505: a nick of 505 passes and one
    // of 506 does not.
    const net::ConnectionTarget irc = net::Irc{"irc.example.org", 6697};
    const Case cases[] = {
        {"valid on local", net::Local{}, "luna", true},
        {"valid on shared", net::Shared{}, "Luna_2", true},
        {"empty", net::Local{}, "", false},
        {"reserved name on local", net::Local{}, "Status", false},
        {"digit first on shared", net::Shared{}, "9lives", false},
        {"too long on local", net::Local{}, std::string(25, 'a'), false},
        {"unusual but harmless on irc", irc, "^luna|away", true},
        {"empty on irc", irc, "", false},
        {"space on irc", irc, "a b", false},
        {"NUL on irc", irc, std::string("a\0b", 3), false},
        {"as long as a NICK line allows on irc", irc, std::string(505, 'n'), true},
        {"longer than a NICK line allows on irc", irc, std::string(506, 'n'), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string expected = k.taken ? k.reported : "nord";
        {
            Harness h(k.target, "nord");
            h.feed({":srv 001 :" + k.reported});  // trailing, so any text can be param0
            EXPECT_TRUE(h.c.registered);
            EXPECT_EQ(h.c.nick, expected);
            // A refused nick does not cancel the saving: on the local and shared servers the
            // welcome then confirms the nick we asked for, so "nord" is what is stored.
            if (is_snakko_target(k.target)) {
                EXPECT_EQ(h.c.nick_to_save, expected);
            }
            // The user is told about the refusal in Status, with the unusable nick quoted as the
            // server sent it, even when it is empty.
            if (!k.taken) {
                EXPECT_EQ(h.c.conversations[0].lines[1].text,
                          "Serveren gav dig nicket \u00ab" + k.reported + "\u00bb, som ikke kan bruges. Du hedder stadig nord.");
            }
        }
        {
            Harness h(k.target, "nord");
            h.feed({":srv 001 nord :Velkommen"});
            // The welcome has already filled this, so it is cleared to show what the NICK line
            // alone does.
            h.c.nick_to_save.reset();
            h.feed({":nord!n@h NICK :" + k.reported});
            EXPECT_EQ(h.c.nick, expected);
            // Both conditions are needed: "luna" on the local server is stored, "^luna|away" on an
            // IRC network is taken but not stored, and a refused nick is not stored on either.
            EXPECT_EQ(h.c.nick_to_save.has_value(), k.taken && is_snakko_target(k.target));
        }
    }
}

// The server still calls us by a nick we did not take, so its next rename
// of us is known as ours and, when sound, taken and stored.
TEST(ChatEvents, ASoundNickAfterARefusedOneIsTakenAndStored) {
    // Two names are in play after a refusal: the one the client shows as its own and the one the
    // server uses for it. The steps check that the second is remembered, since otherwise the later
    // rename from 1bad would look like a stranger's.
    Harness h(net::Local{}, "tester");
    h.register_and_join("#mix", {"tester", "bob"});
    h.c.nick_to_save.reset();
    h.feed({":tester!t@h NICK :1bad"});
    EXPECT_EQ(h.c.nick, "tester");
    EXPECT_FALSE(h.c.nick_to_save);
    // The entry is renamed where it stands. The listing had been sorted to bob, tester, and the
    // new name does not move it, although "1" sorts before "b" by byte.
    EXPECT_EQ(h.conv("#mix").members, (Lines{"bob", "1bad"}));  // the server's list, as it is

    h.feed({":1bad!t@h PRIVMSG #mix :mig"});
    EXPECT_EQ(said(h.conv("#mix")).back(), (Said{"1bad", "mig"}));
    h.feed({":1bad!t@h NICK :tester2"});
    EXPECT_EQ(h.c.nick, "tester2");
    EXPECT_EQ(h.c.nick_to_save, "tester2");
    EXPECT_EQ(h.conv("#mix").members, (Lines{"bob", "tester2"}));

    // Somebody who took the old nick meanwhile is somebody else.
    h.feed({":tester!x@h PRIVMSG tester2 :hej", ":tester2!t@h NICK :tester3"});
    // The message came from a new holder of the name tester and so opens a private conversation.
    // The rename in the same batch is still ours, because by then the server knows us as tester2.
    EXPECT_EQ(h.last_of("tester"), (Said{"tester", "hej"}));
    EXPECT_EQ(h.c.nick_to_save, "tester3");
}

// Covers a refusal before registration: each of the first three 400 lines is answered with a new
// NICK, and the fourth is only shown. Without that bound, a server refusing every nick would keep
// the exchange going for good.
TEST(ChatEvents, RefusedNickTriesThreeTemporaryNicksThenShowsTheRefusal) {
    Harness h(net::Local{}, "luna");
    const std::regex temporary("nord[0-9]{6}");
    const std::string refusal = ":srv 400 * :Nicket luna er registreret. Log ind eller vælg et andet.";
    std::vector<std::string> tried;
    for (int i = 1; i <= 3; ++i) {
        h.feed({refusal});
        // sent() hands over only what was sent since the last call, which is why each round sees
        // exactly one line.
        const Lines sent = h.sent();
        ASSERT_EQ(sent.size(), 1u);
        // The client takes the temporary nick as its own at once, without waiting for the server
        // to accept it.
        EXPECT_EQ(sent[0], "NICK " + h.c.nick);
        EXPECT_TRUE(std::regex_match(h.c.nick, temporary)) << h.c.nick;
        EXPECT_EQ(h.c.rename_attempts, i);
        tried.push_back(h.c.nick);
    }
    // Later refusals concern nicks the client made up, so they must not overwrite what is
    // remembered about "luna". The true comes from the word "registreret" in the first text.
    EXPECT_EQ(h.c.nick_conflict, (NickConflict{"luna", true}));  // the first refusal's nick and text

    h.feed({":srv 400 * :Stadig optaget."});
    EXPECT_TRUE(h.sent().empty());
    // When the attempts are used up the last nick tried stays, and here the server then welcomes
    // us under it.
    EXPECT_EQ(h.c.nick, tried.back());
    EXPECT_EQ(h.last_of("Status"), (Said{"", "! Stadig optaget."}));

    h.feed({":srv 001 " + h.c.nick + " :Velkommen"});
    EXPECT_FALSE(h.c.nick_to_save);  // a temporary nick is never stored
    // Being under a temporary nick does not hold back the rest of the welcome: the house channel
    // is joined as usual.
    EXPECT_EQ(h.sent(), Lines{"JOIN #danmark"});
}

TEST(ChatEvents, RecoveryRemembersWhetherTheNickWasRegistered) {
    struct Case {
        net::ConnectionTarget target;
        std::string text;
        // The nick that was refused and whether the refusal called it registered; empty where no
        // recovery takes place.
        std::optional<NickConflict> conflict;
    };
    const Case cases[] = {
        {net::Local{}, "Nicket er optaget.", NickConflict{"luna", false}},
        {net::Shared{}, "Nicket er registreret.", NickConflict{"luna", true}},
        {net::Irc{"irc.example.org", 6697}, "Nicket er registreret.", std::nullopt},  // just shown
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Harness h(k.target, "luna");
        h.feed({":srv 400 * :" + k.text});
        EXPECT_EQ(h.c.nick_conflict, k.conflict);
        // Recovery and the NICK line go together: one line is sent when a conflict is recorded,
        // and on an IRC network neither happens.
        EXPECT_EQ(h.sent().size(), k.conflict ? 1u : 0u);
        if (!k.conflict) {
            EXPECT_EQ(h.last_of("Status"), (Said{"", "! " + k.text}));
        }
    }
}

// An invitation for Q can wait in pending_invite until the account is confirmed. The 900 line sets
// the account from its second parameter, sends INVITE and clears the field, so that a later 900
// has nothing left to send.
TEST(ChatEvents, LoginSendsAWaitingInvitationOnce) {
    Harness h;
    h.register_and_join("#mix", {"@nord"});
    h.c.pending_invite = "#mix";
    h.feed({":srv 900 nord nord :Logget ind som nord."});
    EXPECT_EQ(h.c.account, "nord");
    EXPECT_FALSE(h.c.pending_invite);
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "Logget ind som nord."}));
    EXPECT_EQ(h.sent(), Lines{"INVITE Q #mix"});
}

// The error and the login arrive in one batch, so the order of handling decides: the 400 clears
// the invitation first, and the login that follows still sets the account but sends no INVITE.
TEST(ChatEvents, AnErrorBeforeTheLoginDropsTheInvitation) {
    Harness h;
    h.register_and_join("#mix", {"@nord"});
    h.c.pending_invite = "#mix";
    h.feed({":srv 400 nord :Forkert adgangskode.", ":srv 900 nord nord :Logget ind som nord."});
    EXPECT_FALSE(h.c.pending_invite);
    EXPECT_EQ(h.c.account, "nord");
    EXPECT_TRUE(h.sent().empty());
    const auto lines = said(h.conv("#mix"));
    // The login text was added after the error, which makes the error the last line but one.
    EXPECT_EQ(lines[lines.size() - 2], (Said{"", "! Forkert adgangskode."}));
}

// Each 353 only collects names, and the 366 puts them in place of the old list. Here Carl, from
// the earlier listing, is gone, bob is kept once though named twice, and the double space yields
// no empty name. Sorting puts ~Zed and +anna ahead of the names without a prefix. The channel is
// matched in three spellings.
TEST(ChatEvents, NamesListingReplacesMembersSorted) {
    Harness h;
    h.register_and_join("#mix", {"bob", "@Carl"});
    h.feed({":srv 353 nord = #MIX :bob +anna", ":srv 353 nord = #mix :~Zed  alice bob", ":srv 366 nord #Mix :End"});
    EXPECT_EQ(h.conv("#mix").members, (Lines{"~Zed", "+anna", "alice", "bob"}));
    // Emptied by the 366. The next step relies on it: an end with nothing collected must not
    // replace the members with an empty list.
    EXPECT_FALSE(h.conv("#mix").pending_names);

    // 366 alone, or a listing for a channel without a tab, changes nothing.
    h.feed({":srv 366 nord #mix :End", ":srv 353 nord = #nope :x", ":srv 366 nord #nope :End"});
    EXPECT_EQ(h.conv("#mix").members, (Lines{"~Zed", "+anna", "alice", "bob"}));
    EXPECT_FALSE(find_conversation(h.c, "#nope"));
}

// Both ways of learning a topic, the 332 numeric and a TOPIC line, write the same field. A topic
// for a channel without a tab must not open one.
TEST(ChatEvents, TopicNumericSetsTheTopicOfAnExistingChannel) {
    Harness h;
    h.register_and_join("#mix", {"nord"});
    h.feed({":srv 332 nord #MIX :Fredagsmix kl. 20", ":srv 332 nord #nope :x"});
    EXPECT_EQ(h.conv("#mix").topic, "Fredagsmix kl. 20");
    EXPECT_FALSE(find_conversation(h.c, "#nope"));
    h.feed({":bob!b@h TOPIC #mix :Ny uge"});
    EXPECT_EQ(h.conv("#mix").topic, "Ny uge");
}

TEST(ChatEvents, OwnJoinSelectsAnExistingTabAndAddsTheNickOnce) {
    Harness h;
    h.register_and_join("#mix", {"@nord", "bob"});
    // Moves away from #mix, which the join had selected, so that the change back is visible.
    select_conversation(h.c, 0);
    h.feed({":NORD!n@h JOIN #Mix"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#mix"}));
    EXPECT_EQ(h.selected_name(), "#mix");
    // The message repeats the channel as the line spelled it, while the tab keeps its first name.
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "Du er nu i #Mix."}));
    // "@nord" stripped is not byte-equal to "NORD": the JOIN check is exact.
    EXPECT_EQ(h.conv("#mix").members, (Lines{"@nord", "bob", "NORD"}));
    h.feed({":nord!n@h JOIN #mix"});
    // This time "@nord" without its prefix equals "nord" exactly, so nothing is added.
    EXPECT_EQ(h.conv("#mix").members, (Lines{"@nord", "bob", "NORD"}));
}

// Case counts when a JOIN looks for an existing entry, so "Bob" is added beside "@bob". The quit
// of "bob" then takes out only the entry it meets first and leaves "Bob" in the list.
TEST(ChatEvents, JoinCheckIsExactQuitRemovesTheFirstMatch) {
    Harness h;
    h.register_and_join("#mix", {"@bob", "nord"});
    h.feed({":Bob!b@h JOIN #mix"});
    EXPECT_EQ(h.conv("#mix").members, (Lines{"@bob", "nord", "Bob"}));
    const std::size_t lines = h.conv("#mix").lines.size();
    h.feed({":bob!b@h QUIT :Vi ses"});
    EXPECT_EQ(h.conv("#mix").members, (Lines{"nord", "Bob"}));
    // One quit gives one line in the channel, although two entries resemble the name.
    EXPECT_EQ(h.conv("#mix").lines.size(), lines + 1);
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "*** bob gik offline."}));
}

// Of the three channels, #a lists him with a prefix, #b not at all and #c without one. #b must
// stay silent, so its last line is still the one from our own join.
TEST(ChatEvents, QuitIsShownInEveryChannelOfTheLeaver) {
    Harness h;
    h.register_and_join("#a", {"nord", "+bob"});
    h.register_and_join("#b", {"nord"});
    h.register_and_join("#c", {"nord", "bob"});
    h.feed({":bob!b@h QUIT :x"});
    EXPECT_EQ(h.last_of("#a"), (Said{"", "*** bob gik offline."}));
    EXPECT_EQ(h.last_of("#b"), (Said{"", "Du er nu i #b."}));
    EXPECT_EQ(h.last_of("#c"), (Said{"", "*** bob gik offline."}));
    EXPECT_EQ(h.conv("#a").members, Lines{"nord"});
}

// Unlike a quit, PART removes every entry equal to the name regardless of case: the two joins
// leave bob and Bob side by side, and BOB leaving clears both.
TEST(ChatEvents, PartAndKickRemoveEveryMatchingMember) {
    Harness h;
    h.register_and_join("#mix", {"nord"});
    h.feed({":bob!b@h JOIN #mix", ":Bob!b@h JOIN #mix"});
    EXPECT_EQ(h.conv("#mix").members, (Lines{"nord", "bob", "Bob"}));
    h.feed({":BOB!b@h PART #mix"});
    EXPECT_EQ(h.conv("#mix").members, Lines{"nord"});
}

// A rename touches three places: the member entry, which keeps its prefix (+carl becomes +karl), a
// line in the channels that list the nick, and the private tab. The tab "Carl" is found although
// the line says "carl".
TEST(ChatEvents, NickChangeRenamesMembersAndPrivateConversationsButNeverStatus) {
    Harness h;
    h.register_and_join("#a", {"nord", "+carl"});
    h.register_and_join("#b", {"nord"});
    add_message(h.c, "Carl", "Carl", "hej");
    h.feed({":carl!c@h NICK :karl"});
    EXPECT_EQ(h.conv("#a").members, (Lines{"+karl", "nord"}));
    EXPECT_EQ(h.last_of("#a"), (Said{"", "*** carl hedder nu karl."}));
    EXPECT_EQ(h.last_of("#b"), (Said{"", "Du er nu i #b."}));
    EXPECT_EQ(names(h.c), (Lines{"Status", "#a", "#b", "karl"}));
    EXPECT_EQ(h.c.nick, "nord");

    h.feed({":status!s@h NICK :someone"});
    // Status is a tab of the client's own that happens to share a possible nick, so the rename
    // must pass it by.
    EXPECT_EQ(h.c.conversations[0].name, "Status");
}

TEST(ChatEvents, OwnNickChangeIsOfferedForSavingOnlyOnTheLocalAndSharedServers) {
    for (const net::ConnectionTarget& target :
         {net::ConnectionTarget{net::Local{}}, net::ConnectionTarget{net::Irc{"irc.example.org", 6697}}}) {
        SCOPED_TRACE(target.index());
        Harness h(target, "nord");
        h.register_and_join("#mix", {"@nord", "bob"});
        // Registration has already offered the first nick; it is cleared so that the check below
        // sees only the rename.
        h.c.nick_to_save.reset();
        // "Nord" is recognised as our "nord" despite the capital, and the member entry keeps its
        // operator sign.
        h.feed({":Nord!n@h NICK :luna"});
        EXPECT_EQ(h.c.nick, "luna");
        EXPECT_EQ(h.conv("#mix").members, (Lines{"@luna", "bob"}));
        EXPECT_EQ(h.c.nick_to_save.has_value(), is_snakko_target(target));
    }
}

TEST(ChatEvents, OwnKickRemovesTheTabAndSaysSoInTheNextOne) {
    Harness h;
    h.register_and_join("#a", {"nord"});
    h.register_and_join("#b", {"nord"});
    // Joining selects the new tab, so the kick below hits the one in view.
    ASSERT_EQ(h.c.selected, 2u);
    h.feed({":Q!q@h KICK #B NORD :ud"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#a"}));
    // With #b gone the selection falls back to the tab before it, and the message goes there
    // because its own channel can no longer show it.
    EXPECT_EQ(h.c.selected, 1u);
    EXPECT_EQ(h.last_of("#a"), (Said{"", "Du blev fjernet fra #B af Q."}));

    // A kick from a channel without a tab still says so.
    h.feed({":Q!q@h KICK #nope nord"});
    EXPECT_EQ(h.last_of("#a"), (Said{"", "Du blev fjernet fra #nope af Q."}));
}

// The selected #a stands before #b, so removing #b must leave the index at 1. The two lines naming
// Status check that a server cannot make the client remove its first tab. The last check shows
// that none of this wrote a line in #a.
TEST(ChatEvents, OwnPartRemovesTheTabSilentlyButNeverStatus) {
    Harness h;
    h.register_and_join("#a", {"nord"});
    h.register_and_join("#b", {"nord"});
    select_conversation(h.c, 1);
    h.feed({":nord!n@h PART #b :farvel", ":nord!n@h PART Status", ":nord!n@h PART status"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#a"}));
    EXPECT_EQ(h.c.selected, 1u);
    EXPECT_EQ(h.last_of("#a"), (Said{"", "Du er nu i #a."}));
}

// What describes the live session is reset: registration, account and member lists. What the user
// may still want to read stays, such as the lines and the topic. A listing that was under way is
// left as it was.
TEST(ChatEvents, ClosingEndsTheSessionButKeepsTheLog) {
    Harness h;
    h.register_and_join("#mix", {"nord", "bob"});
    h.c.account = "nord";
    h.conv("#mix").topic = "Emne";
    h.conv("#mix").pending_names = Lines{"x"};
    h.close("timed out");
    EXPECT_FALSE(h.c.registered);
    EXPECT_TRUE(h.c.disconnected);
    EXPECT_FALSE(h.c.account);
    EXPECT_TRUE(h.conv("#mix").members.empty());
    EXPECT_EQ(h.conv("#mix").topic, "Emne");
    EXPECT_EQ(h.conv("#mix").pending_names, Lines{"x"});
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "Afbrudt \u00b7 timed out"}));
    // Either condition will do: the queue is closed, or nothing more can be taken from it.
    EXPECT_TRUE(h.c.events.closed() || !h.c.events.try_receive());
}

// Views keep what they derive from a member list under its revision, so every
// line that changes the list must change it, and a line that leaves the list
// as it was may leave it alone.
TEST(ChatEvents, EveryChangeOfAMemberListGivesItANewRevision) {
    struct Case {
        const char* what;
        std::string line;
        // Compared with both outcomes, so a false row fails if the line does change the revision.
        // A message or a 353 without its 366 leaves the members alone and must not make views
        // derive everything again.
        bool changes;
    };
    const Case cases[] = {
        {"join", ":dora!d@h JOIN #mix", true},
        {"join of a listed member", ":bob!b@h JOIN #mix", false},
        {"part", ":bob!b@h PART #mix", true},
        {"kick", ":nord!n@h KICK #mix carl :", true},
        {"quit", ":carl!c@h QUIT :x", true},
        {"nick", ":bob!b@h NICK :bobby", true},
        {"names without an end", ":srv 353 nord = #mix :x y", false},
        {"message", ":bob!b@h PRIVMSG #mix :hej", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h;
        h.register_and_join("#mix", {"@nord", "bob", "+carl"});
        const std::uint64_t before = h.conv("#mix").members_revision;
        // A filled list never has revision 0.
        EXPECT_NE(before, 0u);
        h.feed({k.line});
        EXPECT_EQ(h.conv("#mix").members_revision != before, k.changes);
    }

    // Two lists never share a revision, not even across connections.
    Harness a, b;
    a.register_and_join("#mix", {"nord"});
    b.register_and_join("#mix", {"nord"});
    // The lists are equal in content, so a revision counted separately for each connection could
    // give both the same number, and a view would then reuse what it derived from the other list.
    EXPECT_NE(a.conv("#mix").members_revision, b.conv("#mix").members_revision);
    const std::uint64_t listed = a.conv("#mix").members_revision;
    a.close("timed out");
    // Closing empties the member list, which is a change like any other.
    EXPECT_NE(a.conv("#mix").members_revision, listed);
}

// A single call has to empty the queue, here 100 lines that all go to the private tab of bob. The
// second argument says whether the window is in view; it is stored inverted in `inactive`, also by
// the last call, which finds no events to handle.
TEST(ChatEvents, ProcessEventsTakesEverythingQueuedAndRecordsVisibility) {
    Harness h;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(h.task.events.try_send(net::NetEvent::line(":bob!b@h PRIVMSG nord :" + std::to_string(i))));
    process_events(h.c, false);
    EXPECT_TRUE(h.c.inactive);
    EXPECT_EQ(h.conv("bob").lines.size(), 100u);
    // The tab is not selected, so every line counts as unread.
    EXPECT_EQ(h.conv("bob").unread, 100u);
    EXPECT_FALSE(h.c.events.try_receive());
    process_events(h.c, true);
    EXPECT_FALSE(h.c.inactive);
}

// The local server keys channels by their full lower case and repeats a
// PRIVMSG target as the sender wrote it; the tab must still be the one.
TEST(ChatEvents, AChannelWrittenInOtherCapitalsIsTheSameTabOnTheLocalServer) {
    Harness h;
    h.register_and_join("#æble", {"@nord", "bob"});
    h.feed({":bob!b@h PRIVMSG #ÆBLE :hej", ":bob!b@h PRIVMSG #Æble :igen"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#æble"}));
    EXPECT_EQ(said(h.conv("#æble")).back(), (Said{"bob", "igen"}));

    // Were the two spellings taken as different channels, this would send a JOIN.
    execute_input(h.c, "/join #ÆBLE");  // already in it: only selects
    EXPECT_TRUE(h.sent().empty());
    close_current(h.c);
    // The request uses the name of the tab. The tab's removal is checked after the server's PART
    // line has come back.
    EXPECT_EQ(h.sent(), Lines{"PART #æble"});
    h.feed({":nord!n@h PART #æble"});
    EXPECT_EQ(names(h.c), Lines{"Status"});

    // Other networks have their own rules; there the two are two channels.
    Harness irc(net::Irc{"irc.example.org", 6697});
    irc.register_and_join("#æble", {"nord"});
    irc.feed({":bob!b@h PRIVMSG #ÆBLE :hej"});
    // Only the Æ keeps the two apart here, so the message opens a third tab instead of landing in
    // the joined one.
    EXPECT_EQ(names(irc.c), (Lines{"Status", "#æble", "#ÆBLE"}));
}

// Status is the first tab, not a conversation with somebody of that name. Every lookup by nick has
// to skip it: the incoming message, /query, the reply and the rename all have to reach the tab at
// index 2 and leave index 0 as it was.
TEST(ChatEvents, APeerNamedStatusGetsAConversationOfItsOwn) {
    Harness h(net::Irc{"irc.example.org", 6697});
    h.register_and_join("#mix", {"nord"});
    const std::vector<Said> status_before = said(h.c.conversations[0]);
    h.feed({":STATUS!s@h PRIVMSG nord :hej"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#mix", "STATUS"}));
    EXPECT_EQ(said(h.c.conversations[0]), status_before);
    EXPECT_EQ(said(h.c.conversations[2]), (std::vector<Said>{{"STATUS", "hej"}}));
    EXPECT_EQ(h.c.conversations[2].unread, 1u);

    execute_input(h.c, "/query status");
    EXPECT_EQ(h.c.selected, 2u);
    execute_input(h.c, "hej tilbage");
    // The target is spelled like the tab, STATUS, not as typed in the /query.
    EXPECT_EQ(h.sent(), Lines{"PRIVMSG STATUS :hej tilbage"});
    EXPECT_EQ(h.last_of("STATUS"), (Said{"nord", "hej tilbage"}));

    h.feed({":status!s@h NICK :statsen"});
    EXPECT_EQ(names(h.c), (Lines{"Status", "#mix", "statsen"}));

    // A fresh connection: /query status opens a tab instead of selecting Status.
    Harness fresh(net::Irc{"irc.example.org", 6697});
    execute_input(fresh.c, "/query status");
    EXPECT_EQ(names(fresh.c), (Lines{"Status", "status"}));
    EXPECT_EQ(fresh.c.selected, 1u);
}

// carl renames to karl while tabs for both exist: the two become one, so
// every operation by name reaches the conversation the user means.
TEST(ChatEvents, ARenameOntoAnotherTabMergesTheTwo) {
    {
        Harness h;
        h.register_and_join("#mix", {"nord"});
        add_message(h.c, "karl", "karl", "hej fra karl");
        add_message(h.c, "carl", "carl", "hej fra carl");
        // The tabs are now Status, #mix, karl, carl, so this selects carl, the one that disappears
        // in the merge.
        select_conversation(h.c, 3);
        add_message(h.c, "karl", "karl", "igen");
        h.c.conversations[3].input_text = "halvt skrevet";
        h.feed({":carl!c@h NICK :Karl"});
        EXPECT_EQ(names(h.c), (Lines{"Status", "#mix", "Karl"}));
        // The lines are joined end to end, not by time: "igen" arrived last but stands before
        // carl's line, because all of karl's lines come first.
        EXPECT_EQ(said(h.conv("Karl")),
                  (std::vector<Said>{{"karl", "hej fra karl"}, {"karl", "igen"}, {"carl", "hej fra carl"}}));
        EXPECT_EQ(h.c.selected, 2u);  // the selection follows carl's lines
        // The half-written text was in carl's tab and moves along, so a rename by the other side
        // does not cost the user a draft.
        EXPECT_EQ(h.selected().input_text, "halvt skrevet");

        execute_input(h.c, "hej Karl");
        EXPECT_EQ(h.sent(), Lines{"PRIVMSG Karl :hej Karl"});
        EXPECT_EQ(h.last_of("Karl"), (Said{"nord", "hej Karl"}));
        close_current(h.c);
        // One close is enough; a leftover second tab for the same peer would still be listed here.
        EXPECT_EQ(names(h.c), (Lines{"Status", "#mix"}));
    }
    {
        // Neither in view: unread counts add up, the log keeps its bound,
        // and the shown tab stays shown.
        Harness h;
        for (int i = 0; i < 300; ++i)
            add_message(h.c, "karl", "karl", "k" + std::to_string(i));
        for (int i = 0; i < 300; ++i)
            add_message(h.c, "carl", "carl", "c" + std::to_string(i));
        select_conversation(h.c, open_conversation(h.c, "#mix"));
        h.feed({":carl!c@h NICK :karl"});
        EXPECT_EQ(names(h.c), (Lines{"Status", "karl", "#mix"}));
        const Conversation& karl = h.conv("karl");
        // Of the 600 lines the oldest go first: k100 to k299 and c0 to c299 remain, 200 + 300 =
        // 500, which is MAX_LINES.
        ASSERT_EQ(karl.lines.size(), MAX_LINES);
        EXPECT_EQ(karl.lines.front().text, "k100");
        EXPECT_EQ(karl.lines.back().text, "c299");
        // 300 + 300: the count includes the 100 lines that the bound removed.
        EXPECT_EQ(karl.unread, 600u);
        // Checked by name because the merge takes away a tab before it, which moves #mix from
        // index 3 to 2.
        EXPECT_EQ(h.selected_name(), "#mix");
    }
}

// The two tabs are put into the list directly, both named bob and told apart by their line.
// Closing by name would find the first; the one in view is the second, so "første" must be what is
// left.
TEST(ChatEvents, ClosingRemovesTheSelectedConversationItself) {
    Harness h;
    for (const char* marker : {"første", "anden"}) {
        Conversation twin;
        twin.name = "bob";
        push_line(twin, "bob", marker);
        h.c.conversations.push_back(std::move(twin));
    }
    select_conversation(h.c, 2);
    close_current(h.c);
    ASSERT_EQ(names(h.c), (Lines{"Status", "bob"}));
    EXPECT_EQ(said(h.c.conversations[1]), (std::vector<Said>{{"bob", "første"}}));
    EXPECT_EQ(h.c.selected, 1u);
}

// While the wanted nick is taken the client names itself; such a nick is
// never what the user wants stored, however the server confirms it.
TEST(ChatEvents, TemporaryNicksAreNeverOfferedForSaving) {
    Harness h(net::Local{}, "luna");
    h.feed({":srv 400 * :Nicket er registreret. Brug Konto for at logge ind.", ":srv 400 * :Vælg først et nick."});
    const Lines tried = h.sent();
    ASSERT_EQ(tried.size(), 2u);
    // Skips the five characters of "NICK " to get the nick itself.
    const std::string first = tried[0].substr(5);
    const std::string second = tried[1].substr(5);
    h.feed({":srv 001 " + first + " :Velkommen"});
    EXPECT_FALSE(h.c.nick_to_save);
    // Covers late confirmation: the server welcomes us under the first temporary nick and only
    // then carries out the second request. Both must be known as made up by the client, not just
    // the latest one.
    h.feed({":" + first + "!u@h NICK :" + second});
    EXPECT_EQ(h.c.nick, second);
    EXPECT_FALSE(h.c.nick_to_save);

    execute_input(h.c, "/nick luna_2");
    h.feed({":" + second + "!u@h NICK :luna_2"});
    // The next nick is the user's own choice through /nick, so the temporary ones before it must
    // not stop it from being stored.
    EXPECT_EQ(h.c.nick_to_save, "luna_2");
}

// A burst of mode changes (an operator voicing a crowd) must not turn into a
// burst of NAMES, which networks answer with a disconnect for flooding.
TEST(ChatEvents, ModeChangesOnAnIrcNetworkKeepOneNamesRequestPerChannel) {
    // While a NAMES request is unanswered, further mode changes on that channel are only noted.
    // When the 366 arrives, one more request goes out if something was noted, else none. Each
    // channel keeps its own account of this.
    Harness h(net::Irc{"irc.example.org", 6697});
    h.register_and_join("#mix", {"@nord", "bob"});
    h.register_and_join("#b", {"@nord"});
    std::vector<std::string> burst;
    for (int i = 0; i < 50; ++i)
        burst.push_back(":op!o@h MODE #mix +vvvv a" + std::to_string(i) + " b c d");
    burst.push_back(":op!o@h MODE #b +o bob");
    h.feed(burst);
    // 51 mode lines give two requests, one for each channel.
    EXPECT_EQ(h.sent(), (Lines{"NAMES #mix", "NAMES #b"}));

    // The answer to the first; the changes after it get one more request.
    h.feed({":srv 353 nord = #mix :@nord bob", ":srv 366 nord #mix :End"});
    EXPECT_EQ(h.sent(), Lines{"NAMES #mix"});
    h.feed({":srv 353 nord = #mix :@nord +bob", ":srv 366 nord #mix :End", ":srv 353 nord = #b :@nord @bob",
            ":srv 366 nord #b :End"});
    // Nothing changed in #mix after its second request, and #b had only the one change that caused
    // its request, so both answers end the matter.
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.conv("#mix").members, (Lines{"@nord", "+bob"}));

    // With no request open, a single change is answered at once again.
    h.feed({":op!o@h MODE #mix -v bob"});
    EXPECT_EQ(h.sent(), Lines{"NAMES #mix"});
}

// Strangers who write first can open only so many conversations: each new
// one past the limit closes the oldest that holds nothing unread, else the
// oldest, never one the user answered, typed in or looks at.
TEST(ChatEvents, StrangersOpenAtMostTheLimitOfPrivateConversations) {
    Harness h;
    h.register_and_join("#mix", {"nord"});
    h.feed({":venn!v@h PRIVMSG nord :hej", ":kladde!k@h PRIVMSG nord :hej", ":laest!l@h PRIVMSG nord :hej"});
    // Sets up one tab for each case: venn is answered, kladde holds an unsent draft, and laest is
    // looked at and then left, which leaves it with nothing unread.
    send_message(h.c, "venn", "hej selv");
    h.conv("kladde").input_text = "et svar, der ikke er sendt";
    select_conversation(h.c, h.index_of("laest"));
    // Leaves laest again, because the tab in view may not be closed.
    select_conversation(h.c, h.index_of("#mix"));

    for (int i = 0; i < 300; ++i)
        h.feed({":f" + std::to_string(i) + "!x@h PRIVMSG nord :reklame"});

    // count_if returns a signed count, hence the cast of the limit.
    const auto unasked = std::count_if(h.c.conversations.begin(), h.c.conversations.end(),
                                       [](const Conversation& conversation) { return conversation.unasked; });
    EXPECT_EQ(unasked, static_cast<long>(MAX_UNASKED_PRIVATE));
    for (const char* kept : {"venn", "kladde", "#mix", "f101", "f299"})
        EXPECT_TRUE(find_conversation(h.c, kept)) << kept;
    // laest goes first, as the only one with nothing unread. After that the oldest unread ones go
    // in turn, f0 up to f100, which leaves f101 to f299. The draft in kladde protects it although
    // it is older than all of them.
    for (const char* closed : {"laest", "f0", "f100"})
        EXPECT_FALSE(find_conversation(h.c, closed)) << closed;
    EXPECT_EQ(h.last_of("f299"), (Said{"f299", "reklame"}));
    EXPECT_EQ(h.selected_name(), "#mix");
    const auto told = std::count_if(h.c.conversations[0].lines.begin(), h.c.conversations[0].lines.end(),
                                    [](const ChatLine& line) { return line.text.starts_with("Mange har skrevet"); });
    // The user is told once in Status, not for each conversation that was closed.
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace snakko::chat
