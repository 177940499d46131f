// What a server's rules add to the commands: quiet joins in a large channel,
// the bound on its member list, and the limits on making channels.

#include "core_fixture.hpp"

namespace snakko::server::test {
namespace {

// Each case sets ServerRules, restarts the server under them, sends protocol lines as several
// connections and compares what was queued for each one exactly. Reading a queue with lines()
// empties it, so every expectation covers just what came since the previous read, and setup
// traffic has to be drained first. The two name helpers build the expected member-list replies,
// where @ marks the operator.
std::string names(const std::string& to, const std::string& key, const std::string& entries) {
    return ":Snakkonet 353 " + to + " = " + key + " :" + entries;
}
std::string names_end(const std::string& to, const std::string& key) {
    return ":Snakkonet 366 " + to + " " + key + " :Slut på nickliste";
}

class LargeChannel : public ServerCore {
protected:
    // Stands in for the base SetUp, since use_rules() starts the server itself. With the bound at
    // 2, anna and bert are still announced on joining, and the third member is the first to join
    // quietly.
    void SetUp() override {
        ServerRules rules;
        rules.quiet_joins_above = 2;
        use_rules(rules);
        anna = user("anna");
        bert = user("bert");
        ASSERT_EQ(send(anna, "JOIN #big"), OK);
        ASSERT_EQ(send(bert, "JOIN #big"), OK);
        drain();
    }

    // A member that has joined but not spoken, so the others have not heard of it. Its join
    // replies are dropped so that later reads start empty.
    ConnectionId quiet(const std::string& nick) {
        const ConnectionId id = user(nick);
        EXPECT_EQ(send(id, "JOIN #big"), OK);
        lines(id);
        return id;
    }

    // connect() hands out ids from 1, so 0 stands for no connection until SetUp runs.
    ConnectionId anna = 0;
    ConnectionId bert = 0;
};

TEST_F(LargeChannel, ANewcomerIsAnnouncedWhenItFirstSpeaks) {
    const ConnectionId carl = user("carl");
    ASSERT_EQ(send(carl, "JOIN #big"), OK);
    // The newcomer finds the announced members and itself; nobody hears of it.
    EXPECT_EQ(lines(carl), (Lines{":carl!user@local JOIN :#big", names("carl", "#big", "@anna bert"),
                                  names("carl", "#big", "carl"), names_end("carl", "#big")}));
    EXPECT_EQ(lines(anna), Lines{});
    EXPECT_EQ(lines(bert), Lines{});

    ASSERT_EQ(send(carl, "PRIVMSG #big :hej"), OK);
    // The delayed JOIN must come before the message, or clients would see a line from someone not
    // in their list.
    const Lines heard{":carl!user@local JOIN :#big", ":carl!user@local PRIVMSG #big :hej"};
    EXPECT_EQ(lines(anna), heard);
    EXPECT_EQ(lines(bert), heard);
    EXPECT_EQ(lines(carl), Lines{});

    // Once announced it is in everybody's list, and its leaving is heard.
    ASSERT_EQ(send(bert, "NAMES #big"), OK);
    EXPECT_EQ(lines(bert), (Lines{names("bert", "#big", "@anna bert carl"), names_end("bert", "#big")}));
    ASSERT_EQ(send(carl, "PART #big"), OK);
    EXPECT_EQ(lines(anna), Lines{":carl!user@local PART #big"});
}

TEST_F(LargeChannel, AQuietMembersPartQuitAndNickReachOnlyItself) {
    const ConnectionId carl = quiet("carl");
    const ConnectionId dora = quiet("dora");
    const ConnectionId emil = quiet("emil");

    ASSERT_EQ(send(carl, "PART #big"), OK);
    EXPECT_EQ(lines(carl), Lines{":carl!user@local PART #big"});
    ASSERT_EQ(send(dora, "NICK dorte"), OK);
    EXPECT_EQ(lines(dora), Lines{":dora!user@local NICK :dorte"});
    disconnect(state(), emil);
    for (ConnectionId id : {anna, bert, dora})
        EXPECT_EQ(lines(id), Lines{}) << id;
    // The channel still counts everybody.
    ASSERT_EQ(send(anna, "LIST"), OK);
    const Lines list = lines(anna);
    // Five joined; carl parted and emil disconnected, which leaves anna, bert and the renamed
    // dora: 3.
    EXPECT_NE(std::find(list.begin(), list.end(), ":Snakkonet 322 anna #big 3 :"), list.end());
}

TEST_F(LargeChannel, BeingNamedByAModeChangeAnnouncesFirst) {
    const ConnectionId carl = quiet("carl");
    ASSERT_EQ(send(anna, "MODE #big +v carl"), OK);
    const Lines bert_saw = lines(bert);
    ASSERT_GE(bert_saw.size(), 2u);
    EXPECT_EQ(bert_saw[0], ":carl!user@local JOIN :#big");
    EXPECT_EQ(bert_saw[1], ":anna!user@local MODE #big +v carl");
    // carl already had its own JOIN on entering, so the late announcement skips it and the MODE
    // comes first.
    EXPECT_EQ(lines(carl).front(), ":anna!user@local MODE #big +v carl");
}

TEST_F(LargeChannel, TheMemberListIsBoundedAndEveryoneFindsItself) {
    ServerRules rules;
    rules.quiet_joins_above = 1;
    rules.large_names = 2;
    // This second restart drops the connections from SetUp, so a1 enters an empty #big and becomes
    // its operator.
    use_rules(rules);
    std::vector<ConnectionId> ids;
    for (const char* nick : {"a1", "a2", "a3", "a4"}) {
        ids.push_back(user(nick));
        ASSERT_EQ(send(ids.back(), "JOIN #big"), OK);
        // Speaking announces each member, so the list below is cut by large_names and not by quiet
        // joining.
        ASSERT_EQ(send(ids.back(), "PRIVMSG #big :hej"), OK);
    }
    drain();
    ASSERT_EQ(send(ids[3], "NAMES #big"), OK);
    // The bound of 2 leaves a1 and a2, so a4 gets an extra line naming itself; a2 is already among
    // them and gets none.
    EXPECT_EQ(lines(ids[3]), (Lines{names("a4", "#big", "@a1 a2"), names("a4", "#big", "a4"), names_end("a4", "#big")}));
    ASSERT_EQ(send(ids[1], "NAMES #big"), OK);
    EXPECT_EQ(lines(ids[1]), (Lines{names("a2", "#big", "@a1 a2"), names_end("a2", "#big")}));
}

TEST_F(ServerCore, ChannelsOneUserMayCreateAndTheServersBound) {
    const std::string created_enough = "Du har allerede oprettet så mange kanaler, som én bruger må.";
    const std::string no_room = "Der er ikke plads til flere kanaler på serveren.";
    ServerRules rules;
    rules.channels_per_user = 2;
    rules.max_channels = 4;  // #danmark and three more
    use_rules(rules);
    const ConnectionId anna = user("anna");
    const ConnectionId bert = user("bert");

    EXPECT_EQ(send(anna, "JOIN #a1"), OK);
    EXPECT_EQ(send(anna, "JOIN #a2"), OK);
    EXPECT_EQ(send(anna, "JOIN #a3"), Reply(created_enough));
    // Joining what exists is no creation; an emptied channel frees its place.
    EXPECT_EQ(send(bert, "JOIN #a1"), OK);
    EXPECT_EQ(send(anna, "JOIN #danmark"), OK);
    EXPECT_EQ(send(anna, "PART #a2"), OK);
    EXPECT_EQ(send(anna, "JOIN #a3"), OK);
    // A channel its creator left behind still counts for it while it exists.
    EXPECT_EQ(send(anna, "PART #a1"), OK);
    // bert keeps #a1 alive, so anna still has #a1 and #a3, her full two.
    EXPECT_EQ(send(anna, "JOIN #a4"), Reply(created_enough));

    EXPECT_EQ(send(bert, "JOIN #b1"), OK);
    // #danmark, #a1, #a3 and #b1 fill the four places. bert has created just one channel, so the
    // server's bound is what refuses him.
    EXPECT_EQ(send(bert, "JOIN #b2"), Reply(no_room));
}

}  // namespace
}  // namespace snakko::server::test
