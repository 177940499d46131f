// Requests that panels hand back to the frame, applied after the panel.

#include "ui/requests.hpp"

#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace {

using Requests = WindowFixture;

TEST_F(Requests, SelectionAndConnectionChoice) {
    start_main_in_danmark();
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    feed(0, 0, ":bob!u@h PRIVMSG anna :hej");
    const std::size_t bob = *chat::find_conversation(shown(), "bob");
    ASSERT_EQ(shown().conversations[bob].unread, 1u);

    window.focus_request = false;
    apply_request(window, SelectConversation{bob});
    EXPECT_EQ(selected().name, "bob");
    EXPECT_EQ(selected().unread, 0u);
    EXPECT_TRUE(window.focus_request);

    // Out of range (the list changed meanwhile) does nothing.
    apply_request(window, SelectConversation{99});
    apply_request(window, ShowConnection{7});
    EXPECT_EQ(selected().name, "bob");
    EXPECT_EQ(window.shown, 0u);

    apply_request(window, ShowConnection{1});
    EXPECT_EQ(window.shown, 1u);
}

TEST_F(Requests, DialogsCommandsAndTabs) {
    start_main_in_danmark();
    window.register_mode = true;
    apply_request(window, LogIn{});
    EXPECT_EQ(window.dialog_kind, DialogKind::Account);
    EXPECT_FALSE(window.register_mode);
    EXPECT_EQ(window.dialog_text, "anna");

    window.dialog_kind.reset();
    apply_request(window, OpenDialog{DialogKind::AddNetwork});
    EXPECT_EQ(window.dialog_kind, DialogKind::AddNetwork);
    window.dialog_kind.reset();

    window.focus_request = false;
    apply_request(window, RunInput{"/list", false});
    EXPECT_EQ(sent(0), std::vector<std::string>{"LIST"});
    EXPECT_FALSE(window.focus_request);
    apply_request(window, RunInput{"/whois bob", true});
    EXPECT_EQ(sent(0), std::vector<std::string>{"WHOIS bob"});
    EXPECT_TRUE(window.focus_request);

    // "/list" showed the status conversation; the member menu works in a channel.
    select_conversation(window, *chat::find_conversation(shown(), "#danmark"));
    apply_request(window, MemberCommand{"kick", "@bob"});
    EXPECT_EQ(sent(0), std::vector<std::string>{"KICK #danmark bob :"});

    apply_request(window, CloseTab{});
    EXPECT_EQ(sent(0), std::vector<std::string>{"PART #danmark"});
}

TEST_F(Requests, SubmittingTheInputLineAsksForFocusWithAndWithoutText) {
    start_main_in_danmark();
    window.focus_request = false;
    selected().input_text = "   ";
    apply_request(window, SubmitInput{});
    EXPECT_EQ(selected().input_text, "");
    EXPECT_TRUE(window.focus_request);
    EXPECT_TRUE(sent(0).empty());
    window.focus_request = false;

    selected().input_text = " hej ";
    apply_request(window, SubmitInput{});
    EXPECT_EQ(sent(0), std::vector<std::string>{"PRIVMSG #danmark :hej"});
    EXPECT_TRUE(window.focus_request);
}

TEST_F(Requests, ReconnectAndInviteQ) {
    start_main_in_danmark();
    feed_closed(0, 0);
    apply_request(window, Reconnect{});
    ASSERT_EQ(created.size(), 2u);
    EXPECT_FALSE(shown().disconnected);

    feed(1, 0, ":snakko 001 anna :Velkommen");
    feed(1, 0, ":anna!u@h JOIN #danmark");
    sent(1);
    apply_request(window, InviteQ{});
    EXPECT_EQ(window.dialog_kind, DialogKind::Account);
    EXPECT_EQ(shown().pending_invite, "#danmark");
}

}  // namespace
