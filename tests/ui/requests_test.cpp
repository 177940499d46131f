// Requests that panels hand back to the frame, applied after the panel. Each
// request is one named operation, tested where that operation is; here are
// what the requests add: a list that changed meanwhile, and the focus.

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

TEST_F(Requests, OutOfRangeDoesNothing) {
    start_main_in_danmark("anna");
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    feed(0, 0, ":bob!u@h PRIVMSG anna :hej");
    const std::size_t bob = *chat::find_conversation(shown(), "bob");
    apply_request(window, SelectConversation{bob});
    ASSERT_EQ(selected().name, "bob");

    // Out of range (the list changed meanwhile) does nothing.
    apply_request(window, SelectConversation{99});
    apply_request(window, ShowConnection{7});
    EXPECT_EQ(selected().name, "bob");
    EXPECT_EQ(window.shown, 0u);

    apply_request(window, ShowConnection{1});
    EXPECT_EQ(window.shown, 1u);
}

TEST_F(Requests, FocusReturnsWhereTheRequestAsksForIt) {
    start_main_in_danmark("anna");
    feed(0, 0, ":bob!u@h PRIVMSG anna :hej");
    const std::size_t bob = *chat::find_conversation(shown(), "bob");
    ASSERT_EQ(shown().conversations[bob].unread, 1u);

    window.focus_request = false;
    apply_request(window, SelectConversation{bob});
    EXPECT_EQ(selected().name, "bob");
    EXPECT_EQ(selected().unread, 0u);
    EXPECT_TRUE(window.focus_request);

    window.focus_request = false;
    apply_request(window, RunInput{"/list", false});
    EXPECT_EQ(sent(0), std::vector<std::string>{"LIST"});
    EXPECT_FALSE(window.focus_request);
    apply_request(window, RunInput{"/whois bob", true});
    EXPECT_EQ(sent(0), std::vector<std::string>{"WHOIS bob"});
    EXPECT_TRUE(window.focus_request);
}

TEST_F(Requests, SubmittingTheInputLineAsksForFocusWithAndWithoutText) {
    start_main_in_danmark("anna");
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

}  // namespace
