// Channel and message commands driven through the dispatcher.

#include "core_fixture.hpp"

namespace snakko::server::test {
namespace {

const std::string NOT_MEMBER = "Du er ikke i den kanal.";
const std::string NOT_OPERATOR = "Kun en kanaloperatør kan gøre det.";
const std::string OFFLINE = "Brugeren er ikke online.";
const std::string NOT_IN_CHANNEL = "Brugeren findes ikke i kanalen.";
const std::string PROTECTED = "Du kan ikke ændre dig selv eller ejeren.";
const std::string BAD_CHANGE = "Ugyldig ændring. Brug +o, -o, +v eller -v.";
const std::string MESSAGE_SIZE = "En besked skal være på 1–440 bytes.";
const std::string HOUSE_TOPIC = "Velkommen på Snakkonet  /  Dansk IRC";
const std::string GREETING =
    ":Q!service@Snakkonet PRIVMSG #danmark :Velkommen til Snakkonet. Skriv /join #mixdk for at åbne din egen kanal.";

// Builds the member-list line as one recipient sees it, so names("bert", "#test", "@anna bert")
// gives ":Snakkonet 353 bert = #test :@anna bert". The key is the channel name in lower case, and
// the entries must be in the order the server lists them.
std::string names(const std::string& to, const std::string& key, const std::string& entries) {
    return ":Snakkonet 353 " + to + " = " + key + " :" + entries;
}
// Closes a list begun by names(), once per list even when several 353 lines precede it.
std::string names_end(const std::string& to, const std::string& key) {
    return ":Snakkonet 366 " + to + " " + key + " :Slut på nickliste";
}

// Follows one channel from creation to its third member. Whatever lines() returns is gone from
// that user's queue, so every later expectation holds only what arrived since the last read.
TEST_F(ServerCore, JoinGivesFirstMemberOperatorAndRepliesInOrder) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");

    EXPECT_EQ(send(anna, "JOIN #Test"), OK);
    EXPECT_EQ(lines(anna), (Lines{":anna!user@local JOIN :#test", names("anna", "#test", "@anna"),
                                  names_end("anna", "#test")}));
    EXPECT_EQ(send(bert, "JOIN #test"), OK);
    EXPECT_EQ(lines(bert), (Lines{":bert!user@local JOIN :#test", names("bert", "#test", "@anna bert"),
                                  names_end("bert", "#test")}));
    // Members already present hear of the newcomer through the JOIN line alone and get no fresh
    // member list.
    EXPECT_EQ(lines(anna), Lines{":bert!user@local JOIN :#test"});
    EXPECT_EQ(mode_of("#test", anna), MODE_OPERATOR);
    EXPECT_EQ(mode_of("#test", bert), MODE_NONE);

    // Joining again only repeats the member list.
    EXPECT_EQ(send(bert, "JOIN #TEST"), OK);
    EXPECT_EQ(lines(bert), (Lines{names("bert", "#test", "@anna bert"), names_end("bert", "#test")}));
    // A repeated join is answered only to the one who sent it, so anna's queue stays empty.
    EXPECT_EQ(lines(anna), Lines{});

    // With a topic, 332 comes between the JOIN and the member list.
    ASSERT_EQ(send(anna, "TOPIC #test :Om test"), OK);
    drain();
    EXPECT_EQ(send(carl, "JOIN #test"), OK);
    EXPECT_EQ(lines(carl), (Lines{":carl!user@local JOIN :#test", ":Snakkonet 332 carl #test :Om test",
                                  names("carl", "#test", "@anna bert carl"), names_end("carl", "#test")}));
}

TEST_F(ServerCore, JoinOfHouseChannelInCapitalsGreetsAfterTheList) {
    const ConnectionId anna = user("anna");
    EXPECT_EQ(send(anna, "JOIN #DanMark"), OK);
    // The whole order counts here: JOIN, topic, member list, end of list, then the greeting from
    // Q. The name typed as #DanMark comes back in lower case on every line.
    EXPECT_EQ(lines(anna), (Lines{":anna!user@local JOIN :#danmark", ":Snakkonet 332 anna #danmark :" + HOUSE_TOPIC,
                                  names("anna", "#danmark", "@Q anna"), names_end("anna", "#danmark"), GREETING}));
    // A registered channel has no automatic operator, not even its first member.
    EXPECT_EQ(mode_of("#danmark", anna), MODE_NONE);
}

TEST_F(ServerCore, JoinRefusesInvalidNames) {
    const ConnectionId anna = user("anna");
    // The length limit includes the '#': 40 letters make a name of 41 and are refused, while the
    // 39 letters further down make exactly 40 and pass. The comma case shows that one JOIN cannot
    // name two channels.
    for (const std::string& line : std::vector<std::string>{"JOIN", "JOIN #", "JOIN a", "JOIN #a,#b", "JOIN ##a",
                                                            "JOIN :#a b", "JOIN #" + std::string(40, 'a')}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(send(anna, line), "Brug /join #kanal med et gyldigt kanalnavn.");
    }
    EXPECT_EQ(send(anna, "JOIN #" + std::string(39, 'a')), OK);
    // Letters outside ASCII are allowed in a channel name.
    EXPECT_EQ(send(anna, "JOIN #blåbær"), OK);
    EXPECT_NE(channel("#blåbær"), nullptr);
}

TEST_F(ServerCore, ChannelLimitRefusesOnlyNewChannels) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    // The house channel counts towards the limit.
    for (std::size_t i = state().channels.size(); i < MAX_CHANNELS; ++i)
        ASSERT_EQ(send(anna, "JOIN #c" + std::to_string(i)), OK);
    ASSERT_EQ(state().channels.size(), MAX_CHANNELS);
    drain();

    EXPECT_EQ(send(bert, "JOIN #ny"), "Der er ikke plads til flere kanaler på serveren.");
    // A refusal is what send() returns; it puts no line in the user's queue.
    EXPECT_EQ(lines(bert), Lines{});
    EXPECT_EQ(state().channels.size(), MAX_CHANNELS);
    // Joining a channel that exists adds nothing to the count, so a full server still allows it.
    // The same goes for #danmark below.
    EXPECT_EQ(send(bert, "JOIN #c5"), OK);
    EXPECT_EQ(send(bert, "JOIN #danmark"), OK);
    EXPECT_EQ(mode_of("#c5", bert), MODE_NONE);

    // Once one is gone there is room again.
    ASSERT_EQ(send(anna, "PART #c7"), OK);
    // The channel #c7 disappeared because anna was its only member, which brought the count one
    // below MAX_CHANNELS. If bert had joined #c7 rather than #c5 above, it would have survived and
    // this join would be refused.
    EXPECT_EQ(send(bert, "JOIN #ny"), OK);
}

// Relies on three_in() making anna the operator and leaving bert and carl without a mode, in that
// list order. The steps then empty the channel one member at a time.
TEST_F(ServerCore, PartHandsOverOperatorAndDeletesEmptyChannels) {
    const auto [anna, bert, carl] = three_in("#p");
    ASSERT_EQ(send(carl, "MODE #p +o carl"), NOT_OPERATOR);
    drain();

    EXPECT_EQ(send(anna, "PART #P :farvel"), OK);
    // The one who leaves gets the PART line too, without the reason that was given, but not the
    // new member list.
    EXPECT_EQ(lines(anna), Lines{":anna!user@local PART #p"});
    // When the only operator leaves, the first member left in the list becomes operator. Those who
    // remain get the list after the PART line, so that they can see the new '@'.
    EXPECT_EQ(lines(bert), (Lines{":anna!user@local PART #p", names("bert", "#p", "@bert carl"),
                                  names_end("bert", "#p")}));
    EXPECT_EQ(lines(carl), (Lines{":anna!user@local PART #p", names("carl", "#p", "@bert carl"),
                                  names_end("carl", "#p")}));

    // A non-operator leaving changes nobody's mode and sends no list.
    EXPECT_EQ(send(carl, "PART #p"), OK);
    EXPECT_EQ(lines(bert), Lines{":carl!user@local PART #p"});
    EXPECT_EQ(send(carl, "PART #p"), NOT_MEMBER);
    // A channel that does not exist gets the same answer as one the user has left.
    EXPECT_EQ(send(carl, "PART #nowhere"), NOT_MEMBER);

    EXPECT_EQ(send(bert, "PART #p"), OK);
    // The last member's departure removes an ordinary channel from the state altogether, so the
    // lookup gives a null pointer.
    EXPECT_EQ(channel("#p"), nullptr);

    // A registered channel stays when emptied.
    ASSERT_EQ(send(bert, "JOIN #danmark"), OK);
    EXPECT_EQ(send(bert, "PART #danmark"), OK);
    ASSERT_NE(channel("#danmark"), nullptr);
    EXPECT_TRUE(channel("#danmark")->members.empty());
}

TEST_F(ServerCore, ListShowsEveryChannelWithMemberCountAndTopic) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    ASSERT_EQ(send(anna, "JOIN #a"), OK);
    ASSERT_EQ(send(bert, "JOIN #a"), OK);
    ASSERT_EQ(send(anna, "TOPIC #a :Om a"), OK);
    ASSERT_EQ(send(anna, "JOIN #zz"), OK);
    drain();
    EXPECT_EQ(send(bert, "LIST ignored params"), OK);
    // The channels come sorted by name and not by age, and bert sees #zz without being a member. Q
    // is not counted, which is why #danmark shows 0, and an empty topic still leaves the final
    // colon.
    EXPECT_EQ(lines(bert), (Lines{":Snakkonet 321 bert :Kanaler på Snakkonet", ":Snakkonet 322 bert #a 2 :Om a",
                                  ":Snakkonet 322 bert #danmark 0 :" + HOUSE_TOPIC, ":Snakkonet 322 bert #zz 1 :",
                                  ":Snakkonet 323 bert :Slut på kanalliste."}));
}

TEST_F(ServerCore, NamesNeedsMembership) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    ASSERT_EQ(send(anna, "JOIN #a"), OK);
    drain();
    EXPECT_EQ(send(bert, "NAMES #a"), NOT_MEMBER);
    // The name is matched in any letter case, and the reply uses the lower-case key.
    EXPECT_EQ(send(anna, "NAMES #A"), OK);
    EXPECT_EQ(lines(anna), (Lines{names("anna", "#a", "@anna"), names_end("anna", "#a")}));
}

// Fifteen members are the fewest that need a second reply in an ordinary channel. Members are
// listed in the order they joined, so u10 follows u9 and does not come right after u1.
TEST_F(ServerCore, NamesAreCutIntoRepliesOfFourteen) {
    std::vector<ConnectionId> ids;
    std::string first;
    for (int i = 1; i <= 15; ++i) {
        ids.push_back(user("u" + std::to_string(i)));
        ASSERT_EQ(send(ids.back(), "JOIN #big"), OK);
        ASSERT_EQ(send(ids.back(), "JOIN #danmark"), OK);
    }
    // Every join was announced to those already present, so the queues must be emptied before the
    // replies to NAMES can be compared exactly.
    drain();
    ASSERT_EQ(send(ids[0], "NAMES #big"), OK);
    EXPECT_EQ(lines(ids[0]),
              (Lines{names("u1", "#big", "@u1 u2 u3 u4 u5 u6 u7 u8 u9 u10 u11 u12 u13 u14"),
                     names("u1", "#big", "u15"), names_end("u1", "#big")}));
    // In a registered channel @Q is the first of the fourteen.
    ASSERT_EQ(send(ids[0], "NAMES #danmark"), OK);
    // Q takes a place, which makes 16 entries: 14 in the first reply, ending with u13, and 2 in
    // the second.
    EXPECT_EQ(lines(ids[0]), (Lines{names("u1", "#danmark", "@Q u1 u2 u3 u4 u5 u6 u7 u8 u9 u10 u11 u12 u13"),
                                    names("u1", "#danmark", "u14 u15"), names_end("u1", "#danmark")}));
}

TEST_F(ServerCore, TopicQueryChangeAndLimits) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    ASSERT_EQ(send(anna, "JOIN #t"), OK);
    ASSERT_EQ(send(bert, "JOIN #t"), OK);
    drain();

    // Without a text parameter TOPIC is a question, which any member may ask. An empty text after
    // the colon, as used further down, is a change and clears the topic.
    EXPECT_EQ(send(bert, "TOPIC #t"), OK);
    EXPECT_EQ(lines(bert), Lines{":Snakkonet 332 bert #t :"});
    EXPECT_EQ(send(carl, "TOPIC #t"), NOT_MEMBER);
    EXPECT_EQ(send(bert, "TOPIC #t :nej"), NOT_OPERATOR);

    // The longest topic allowed is 240 bytes; one more byte is refused and leaves the old topic in
    // place.
    const std::string topic_240(240, 't');
    EXPECT_EQ(send(anna, "TOPIC #T :" + topic_240), OK);
    const Lines announced{":anna!user@local TOPIC #t :" + topic_240};
    EXPECT_EQ(lines(anna), announced);
    EXPECT_EQ(lines(bert), announced);
    EXPECT_EQ(send(anna, "TOPIC #t :" + topic_240 + "x"), "Emnet er for langt.");
    EXPECT_EQ(channel("#t")->topic, topic_240);
    // The announcement of the accepted topic was read above, so an empty queue shows that the
    // refused one was not sent to the members.
    EXPECT_EQ(lines(bert), Lines{});

    EXPECT_EQ(send(anna, "TOPIC #t :"), OK);
    EXPECT_EQ(lines(bert), Lines{":anna!user@local TOPIC #t :"});
    EXPECT_EQ(channel("#t")->topic, "");

    // An ordinary channel's topic is never written to the store.
    ASSERT_EQ(send(anna, "TOPIC #t :Om t"), OK);
    auto rooms = state().store.load_rooms();
    ASSERT_TRUE(rooms);
    // A stored #t would have made this two.
    EXPECT_EQ(rooms->size(), 1u);
}

// Also fixes which refusal wins when several apply: membership is checked first, then operator
// rights, then whether the target is online. That is why a bare "MODE #m" from anna gives OFFLINE
// and not BAD_CHANGE.
TEST_F(ServerCore, ModeAndKickChecksAndChanges) {
    const auto [anna, bert, carl] = three_in("#m");
    const ConnectionId erik = user("erik");

    struct Step {
        ConnectionId from;
        std::string line;
        Reply reply;
        ConnectionId target;
        MemberMode mode_after;  // '?' once the target is out of the channel
    };
    // The steps share one channel and depend on their order. A member has a single mode: bert goes
    // from none to voice, then to operator, which replaces the voice, and -o leaves him with none,
    // not with voice. A change that would alter nothing is refused, and so is +v for an operator.
    const std::vector<Step> steps{
        {bert, "MODE #m +v carl", NOT_OPERATOR, carl, MODE_NONE},
        {bert, "MODE #m", NOT_OPERATOR, bert, MODE_NONE},
        {erik, "MODE #m +v carl", NOT_MEMBER, carl, MODE_NONE},
        {anna, "MODE #m", OFFLINE, anna, MODE_OPERATOR},
        {anna, "MODE #m +o nobody", OFFLINE, anna, MODE_OPERATOR},
        {anna, "MODE #m +o erik", NOT_IN_CHANNEL, erik, '?'},
        {anna, "MODE #m -o anna", PROTECTED, anna, MODE_OPERATOR},
        {anna, "MODE #m +x bert", BAD_CHANGE, bert, MODE_NONE},
        {anna, "MODE #m +oo bert", BAD_CHANGE, bert, MODE_NONE},
        {anna, "MODE #m -o bert", BAD_CHANGE, bert, MODE_NONE},
        {anna, "MODE #m -v bert", BAD_CHANGE, bert, MODE_NONE},
        {anna, "MODE #m +v bert", OK, bert, MODE_VOICE},
        {anna, "MODE #m +v bert", BAD_CHANGE, bert, MODE_VOICE},
        {anna, "MODE #m +o BERT", OK, bert, MODE_OPERATOR},
        {anna, "MODE #m +v bert", BAD_CHANGE, bert, MODE_OPERATOR},
        {anna, "MODE #m -o bert", OK, bert, MODE_NONE},
        {anna, "KICK #m anna", PROTECTED, anna, MODE_OPERATOR},
        {bert, "KICK #m carl", NOT_OPERATOR, carl, MODE_NONE},
        {erik, "KICK #m carl", NOT_MEMBER, carl, MODE_NONE},
        {anna, "KICK #m erik", NOT_IN_CHANNEL, erik, '?'},
        {anna, "KICK #m", OFFLINE, anna, MODE_OPERATOR},
        {anna, "KICK #m Carl :ud med dig", OK, carl, '?'},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(send(s.from, s.line), s.reply);
        // The mode is checked after refusals too, so a command that answers correctly but still
        // changes something is caught.
        EXPECT_EQ(mode_of("#m", s.target), s.mode_after);
    }
}

TEST_F(ServerCore, ModeAndKickLines) {
    const auto [anna, bert, carl] = three_in("#m");

    ASSERT_EQ(send(anna, "MODE #M +v BERT"), OK);
    for (auto [id, nick] : {std::pair{anna, "anna"}, {bert, "bert"}, {carl, "carl"}}) {
        SCOPED_TRACE(nick);
        // The MODE line repeats the nick as it was typed, BERT, while the member list shows the
        // nick as the user holds it. All three get both, including the one who was changed.
        EXPECT_EQ(lines(id), (Lines{":anna!user@local MODE #m +v BERT", names(nick, "#m", "@anna +bert carl"),
                                    names_end(nick, "#m")}));
    }

    ASSERT_EQ(send(anna, "KICK #m carl"), OK);
    // Without a reason the line ends in an empty text. No member list follows, and carl still
    // receives the line that removes him.
    const Lines kicked{":anna!user@local KICK #m carl :"};
    for (ConnectionId id : {anna, bert, carl})
        EXPECT_EQ(lines(id), kicked);
    ASSERT_EQ(send(anna, "KICK #m bert :hej hej"), OK);
    EXPECT_EQ(lines(bert), Lines{":anna!user@local KICK #m bert :hej hej"});
    EXPECT_EQ(channel("#m")->members.size(), 1u);
}

TEST_F(ServerCore, WhoisShowsGuest) {
    const ConnectionId anna = user("anna");
    user("Bert");
    EXPECT_EQ(send(anna, "WHOIS bert"), OK);
    // The lookup ignores letter case but answers with the nick as its user wrote it.
    EXPECT_EQ(lines(anna), Lines{":Snakkonet 311 anna Bert user local * :Gæst"});
    EXPECT_EQ(send(anna, "WHOIS"), OFFLINE);
    // Only a whole nick matches; bert being online does not help.
    EXPECT_EQ(send(anna, "WHOIS bertil"), OFFLINE);
}

TEST_F(ServerCore, PrivmsgToChannelUserAndSelf) {
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");
    const ConnectionId carl = user("carl");
    ASSERT_EQ(send(anna, "JOIN #danmark"), OK);
    ASSERT_EQ(send(bert, "JOIN #danmark"), OK);
    drain();

    EXPECT_EQ(send(anna, "PRIVMSG #DANMARK :hej alle"), OK);
    // The target is passed on as typed, here in capitals, and not as the lower-case key. The
    // sender gets no copy of a channel message, but a message to oneself is delivered, as carl's
    // shows below.
    EXPECT_EQ(lines(bert), Lines{":anna!user@local PRIVMSG #DANMARK :hej alle"});
    EXPECT_EQ(lines(anna), Lines{});
    EXPECT_EQ(lines(carl), Lines{});

    EXPECT_EQ(send(carl, "PRIVMSG BERT :hej bert"), OK);
    EXPECT_EQ(lines(bert), Lines{":carl!user@local PRIVMSG BERT :hej bert"});
    EXPECT_EQ(send(carl, "PRIVMSG carl :til mig"), OK);
    EXPECT_EQ(lines(carl), Lines{":carl!user@local PRIVMSG carl :til mig"});

    struct Case {
        std::string line;
        Reply reply;
    };
    const std::string text_440(440, 'x');
    // All of these come from carl, who is in no channel. The size is checked before the target, so
    // the text that is too long for #danmark gives MESSAGE_SIZE and not NOT_MEMBER. In the last
    // case "hej" is taken as the target, which leaves no text.
    const std::vector<Case> cases{
        {"PRIVMSG bert :" + text_440, OK},
        {"PRIVMSG bert :" + text_440 + "x", MESSAGE_SIZE},
        {"PRIVMSG bert :", MESSAGE_SIZE},
        {"PRIVMSG bert", MESSAGE_SIZE},
        {"PRIVMSG #danmark :" + text_440 + "x", MESSAGE_SIZE},
        {"PRIVMSG #danmark :hej", NOT_MEMBER},
        {"PRIVMSG #findes-ikke :hej", NOT_MEMBER},
        {"PRIVMSG nobody :hej", OFFLINE},
        {"PRIVMSG :hej", MESSAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(send(carl, c.line), c.reply);
    }
    // Only the message of exactly 440 bytes got through; the limit applies to the text alone, not
    // to the prefix and target around it.
    EXPECT_EQ(lines(bert), Lines{":carl!user@local PRIVMSG bert :" + text_440});
    EXPECT_EQ(lines(anna), Lines{});
}

}  // namespace
}  // namespace snakko::server::test
