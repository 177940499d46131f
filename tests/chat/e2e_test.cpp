// Chat connections through the real network task against the real local
// server, started in this process on the fixed local port.

#include "chat/model.hpp"
#include "common/local_server.hpp"
#include "common/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace snakko::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each call to pump_until counts its own ten seconds, so a test with several waits may run longer
// in all. A wait returns as soon as its condition holds, so only a failing one takes the full
// time.
constexpr auto DEADLINE = 10s;

bool has_line(const Conversation& conversation, std::string_view sender, std::string_view text) {
    for (const ChatLine& l : conversation.lines)
        if (l.sender == sender && l.text == text)
            return true;
    return false;
}

// Compares the whole entry with its prefix, so "@anna" and "anna" are different here. A false
// result for "@anna" can thus mean that she left or only that she lost her "@".
bool has_member(const Conversation& conversation, std::string_view member) {
    for (const std::string& m : conversation.members)
        if (m == member)
            return true;
    return false;
}

// Null means that there is no such tab. The pointer goes into the conversations vector, which
// opening or closing a tab can move or shrink, so the tests look the name up again inside each
// wait condition instead of keeping a pointer across process_events.
const Conversation* conversation_named(const ChatConnection& c, std::string_view name) {
    const auto index = find_conversation(c, name);
    return index ? &c.conversations[*index] : nullptr;
}

std::string dump(const ChatConnection& c) {
    std::string out = "nick " + c.nick + (c.registered ? ", registered" : "") + (c.disconnected ? ", closed" : "") + "\n";
    for (const Conversation& conversation : c.conversations) {
        out += "[" + conversation.name + "] members:";
        for (const std::string& m : conversation.members)
            out += " " + m;
        out += "\n";
        for (const ChatLine& l : conversation.lines)
            out += "  <" + l.sender + "> " + l.text + "\n";
    }
    return out;
}

// One server on 127.0.0.1:17433 with its own data folder, on this test's
// runtime. The server (and its runtime) goes first on destruction, which ends
// every network task.
class LocalServer : public ::testing::Test {
protected:
    // The folder comes first, then the variable that names it, then the server, so the variable is
    // already set when the server starts. A failed start skips the test instead of failing it;
    // GoogleTest still runs TearDown then, where the empty list of connections counts as ended on
    // the first pass.
    void SetUp() override {
        data_.emplace("snakko-chat-e2e");
        data_env_.emplace("SNAKKO_DATA", ::test::utf8(data_->path));
        server_.emplace();
        if (!server_->failure().empty())
            GTEST_SKIP() << "local port not available: " << server_->failure();
    }

    void TearDown() override {
        // Let every network task end by itself (dropping the command sender
        // ends it) before the runtime goes, so no task is cut off mid-wait.
        for (auto& c : connections_)
            c->commands = net::CommandSender{};
        // Waits for both signs of the end: disconnected, which taking the events brings about, and
        // the closed event queue. Hence the pumping goes on after the command senders are dropped.
        const bool ended = pump_until([&] {
            return std::all_of(connections_.begin(), connections_.end(),
                               [](const auto& c) { return c->disconnected && c->events.closed(); });
        });
        EXPECT_TRUE(ended) << dump_all();
        connections_.clear();
        // The reverse of SetUp: the server goes while its data folder and the variable naming it
        // still exist.
        server_.reset();
        data_env_.reset();
        data_.reset();
    }

    // Returns before the connection is registered; the caller has to pump for that. Each
    // connection is a separate heap object because tests keep the returned reference: alice must
    // stay valid when the vector grows for bob.
    ChatConnection& connect(std::string nick) {
        connections_.push_back(
            std::make_unique<ChatConnection>(ChatConnection::start(net::Local{}, std::move(nick), net::RepaintHandle{})));
        return *connections_.back();
    }

    // Lets every connection take its events until `done` holds or the deadline passes.
    bool pump_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + DEADLINE;
        for (;;) {
            for (auto& c : connections_)
                process_events(*c, true);
            // Checked after the events are taken and before the clock, so a condition that already
            // holds returns at once and one that comes true in the last round still counts.
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    // No test asks for this channel: the client joins it by itself once the local server welcomes
    // it. A tab alone is not enough, as it can outlast the membership, so is_joined is asked as
    // well.
    bool in_house_channel(const ChatConnection& c) {
        const Conversation* house = conversation_named(c, "#danmark");
        return c.registered && house && is_joined(c, *house);
    }

    std::string dump_all() {
        std::string out;
        for (auto& c : connections_)
            out += dump(*c);
        return out;
    }

private:
    std::optional<::test::TempDir> data_;
    std::optional<::test::ScopedEnv> data_env_;
    std::optional<::test::InProcessServer> server_;
    std::vector<std::unique_ptr<ChatConnection>> connections_;
};

TEST_F(LocalServer, TwoUsersMeetInTheHouseChannelAndTalk) {
    ChatConnection& alice = connect("alice");
    ChatConnection& bob = connect("bob");
    // Being in the channel oneself does not mean the other side has heard of it yet, so alice's
    // own list must show bob too before she speaks.
    ASSERT_TRUE(pump_until([&] {
        const Conversation* house = conversation_named(alice, "#danmark");
        return in_house_channel(alice) && in_house_channel(bob) && house &&
               std::any_of(house->members.begin(), house->members.end(),
                           [](const std::string& m) { return member_matches(m, "bob"); });
    })) << dump_all();
    EXPECT_EQ(alice.nick_to_save, "alice");
    EXPECT_EQ(alice.conversations[alice.selected].name, "#danmark");
    EXPECT_TRUE(has_member(*conversation_named(alice, "#danmark"), "@Q"));

    execute_input(alice, "hej bob");
    ASSERT_TRUE(pump_until([&] { return has_line(*conversation_named(bob, "#danmark"), "alice", "hej bob"); }))
        << dump_all();
    EXPECT_TRUE(has_line(*conversation_named(alice, "#danmark"), "alice", "hej bob"));  // own copy, stored locally

    execute_input(bob, "/me vinker");
    execute_input(bob, "/msg alice psst");
    // The action arrives as a line without a sender, with bob's name in the text. The private tab
    // does not exist until his message reaches alice, so pm is tested before it is read.
    ASSERT_TRUE(pump_until([&] {
        const Conversation* pm = conversation_named(alice, "bob");
        return has_line(*conversation_named(alice, "#danmark"), "", "* bob vinker") && pm && has_line(*pm, "bob", "psst");
    })) << dump_all();
    // She still has #danmark selected, so the message in the other tab counts as unread.
    EXPECT_EQ(conversation_named(alice, "bob")->unread, 1u);

    execute_input(bob, "/quit");
    ASSERT_TRUE(pump_until([&] {
        return bob.disconnected && has_line(*conversation_named(alice, "#danmark"), "", "*** bob gik offline.");
    })) << dump_all();
    EXPECT_FALSE(bob.registered);
}

TEST_F(LocalServer, GuestCreatesAnAccountAndQRegistersTheChannel) {
    ChatConnection& carl = connect("carl");
    ASSERT_TRUE(pump_until([&] { return in_house_channel(carl); })) << dump_all();

    execute_input(carl, "/join #carlsklub");
    ASSERT_TRUE(pump_until([&] {
        const Conversation* club = conversation_named(carl, "#carlsklub");
        return club && has_member(*club, "@carl");
    })) << dump_all();
    ASSERT_EQ(carl.conversations[carl.selected].name, "#carlsklub");

    // What the "Invitér Q" button does for a guest, once the account dialog is sent.
    carl.pending_invite = "#carlsklub";
    // True creates the account, false logs in to an existing one. The rest happens while pumping:
    // the login answer sets carl.account and sends the waiting invitation, after which Q joins
    // with "@" and reports the channel as registered.
    ASSERT_TRUE(send_account_command(carl, true, "carl", "hemmeligt kodeord"));
    ASSERT_TRUE(pump_until([&] {
        const Conversation* club = conversation_named(carl, "#carlsklub");
        return carl.account && club && has_member(*club, "@Q") &&
               has_line(*club, "Q", "Kanalen er registreret. Jeg holder den åben og husker ejeren.");
    })) << dump_all();
    EXPECT_EQ(carl.account, "carl");
    EXPECT_FALSE(carl.pending_invite);
    EXPECT_TRUE(has_line(*conversation_named(carl, "#carlsklub"), "", "Logget ind som carl."));
    EXPECT_FALSE(send_account_command(carl, false, "carl", "hemmeligt kodeord"));  // already logged in
}

TEST_F(LocalServer, GuestWithARegisteredNickFallsBackToATemporaryOne) {
    ChatConnection& owner = connect("dagmar");
    ASSERT_TRUE(pump_until([&] { return in_house_channel(owner); })) << dump_all();
    ASSERT_TRUE(send_account_command(owner, true, "dagmar", "hemmeligt kodeord"));
    ASSERT_TRUE(pump_until([&] { return owner.account.has_value(); })) << dump_all();
    execute_input(owner, "/nick dagmar_2");  // frees the nick, the account stays
    // The guest may connect only once the nick is free; before that the refusal could be about a
    // nick in use instead of a registered one.
    ASSERT_TRUE(pump_until([&] { return owner.nick == "dagmar_2"; })) << dump_all();

    ChatConnection& guest = connect("dagmar");
    ASSERT_TRUE(pump_until([&] { return in_house_channel(guest); })) << dump_all();
    EXPECT_EQ(guest.nick_conflict, (NickConflict{"dagmar", true}));
    EXPECT_EQ(guest.rename_attempts, 1);
    EXPECT_TRUE(guest.nick.starts_with("nord")) << guest.nick;
    EXPECT_EQ(guest.nick.size(), 10u);
    EXPECT_FALSE(guest.nick_to_save);  // a temporary nick is never stored

    // Logging in to the account gives the nick back, and now it is stored.
    ASSERT_TRUE(send_account_command(guest, false, "dagmar", "hemmeligt kodeord"));
    ASSERT_TRUE(pump_until([&] { return guest.account && guest.nick == "dagmar"; })) << dump_all();
    EXPECT_EQ(guest.nick_to_save, "dagmar");
    EXPECT_TRUE(is_joined(guest, *conversation_named(guest, "#danmark")));
}

// The server keys channels by their full lower case and repeats a PRIVMSG
// target as written: "#ÆBLE" is the one channel "#æble", with one tab.
TEST_F(LocalServer, AChannelWrittenInCapitalsIsOneTabAndClosingItLeaves) {
    ChatConnection& anna = connect("anna");
    ChatConnection& bob = connect("bob");
    ASSERT_TRUE(pump_until([&] { return in_house_channel(anna) && in_house_channel(bob); })) << dump_all();
    execute_input(anna, "/join #æble");
    // Waiting here makes anna the creator, so she has "@" and bob, who joins second, has none.
    ASSERT_TRUE(pump_until([&] {
        const Conversation* at_anna = conversation_named(anna, "#æble");
        return at_anna && has_member(*at_anna, "@anna");
    })) << dump_all();
    execute_input(bob, "/join #ÆBLE");
    ASSERT_TRUE(pump_until([&] {
        const Conversation* at_anna = conversation_named(anna, "#æble");
        const Conversation* at_bob = conversation_named(bob, "#æble");
        return at_anna && at_bob && has_member(*at_anna, "bob") && has_member(*at_bob, "@anna");
    })) << dump_all();

    execute_input(bob, "/msg #ÆBLE hej");
    ASSERT_TRUE(pump_until([&] { return has_line(*conversation_named(anna, "#æble"), "bob", "hej"); })) << dump_all();
    // Order counts too: Status first, then the tabs as they were opened. A tab of its own for
    // "#ÆBLE" would give a fourth entry.
    const std::vector<std::string> one_tab{"Status", "#danmark", "#æble"};
    for (const ChatConnection* c : {&anna, &bob}) {
        std::vector<std::string> tabs;
        for (const Conversation& conversation : c->conversations)
            tabs.push_back(conversation.name);
        EXPECT_EQ(tabs, one_tab) << c->nick;
    }
    EXPECT_TRUE(has_member(*conversation_named(bob, "#æble"), "@anna"));  // still in

    // Anna closes the tab she has: she leaves the channel, and the tab goes.
    ASSERT_EQ(anna.conversations[anna.selected].name, "#æble");
    // The server reports the PART to both users, so the wait covers the tab on anna's side and the
    // notice on bob's.
    close_current(anna);
    ASSERT_TRUE(pump_until([&] {
        return !conversation_named(anna, "#æble") &&
               has_line(*conversation_named(bob, "#æble"), "", "*** anna forlod #æble.");
    })) << dump_all();
    EXPECT_FALSE(has_member(*conversation_named(bob, "#æble"), "@anna"));
}

}  // namespace
}  // namespace snakko::chat
