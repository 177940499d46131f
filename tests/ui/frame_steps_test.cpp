// The frame's steps that decide without drawing: events, the nick to save,
// the nick conflict, and the topic dialog that belongs to its channel.

#include "ui/frame_steps.hpp"

#include "nickname/nick_store.hpp"
#include "ui/dialogs.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace {

using FrameSteps = WindowFixture;

TEST_F(FrameSteps, EventsOfEveryConnectionAreApplied) {
    start_main_in_danmark();
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    queue(0, ":bob!u@h PRIVMSG #danmark :hej");
    queue(1, ":libera 001 anna :Welcome");
    window.focus_request = false;
    begin_frame(window);
    EXPECT_EQ(window.connections[0].conversations[1].lines.back().text, "hej");
    EXPECT_TRUE(window.connections[1].registered);
    // Nothing moved the shown connection's selection, so the focus stays.
    EXPECT_FALSE(window.focus_request);

    // A JOIN selects the new channel of the shown connection: the input line
    // takes the focus for it.
    queue(0, ":anna!u@h JOIN #mix");
    begin_frame(window);
    EXPECT_EQ(selected().name, "#mix");
    EXPECT_TRUE(window.focus_request);

    // The same on a connection that is not shown leaves the focus alone.
    window.focus_request = false;
    queue(1, ":anna!u@h JOIN #irc");
    begin_frame(window);
    EXPECT_FALSE(window.focus_request);
}

TEST_F(FrameSteps, TheConfirmedNickIsSavedOnce) {
    add_connection(net::Local{}, "anna");
    queue(0, ":snakko 001 anna :Velkommen");
    begin_frame(window);
    EXPECT_EQ(nickname::load_nick(net::Local{}), "anna");
    EXPECT_EQ(window.connections[0].nick_to_save, std::nullopt);
}

TEST_F(FrameSteps, ANickThatCannotBeSavedIsReportedInTheChat) {
    // The profile folder is a file: nothing can be written under it.
    const auto blocker = profile / "not-a-folder";
    std::ofstream(blocker) << "x";
    ::test::set_env("SNAKKO_DATA", ::test::utf8(blocker));
    add_connection(net::Local{}, "anna");
    queue(0, ":snakko 001 anna :Velkommen");
    begin_frame(window);
    const chat::Conversation& status = window.connections[0].conversations[window.connections[0].selected];
    ASSERT_FALSE(status.lines.empty());
    EXPECT_EQ(status.lines.back().sender, "");
    EXPECT_EQ(status.lines.back().text, NICK_NOT_SAVED);
}

struct ConflictCase {
    const char* refusal;
    DialogKind dialog;
    std::string_view message;
};

TEST_F(FrameSteps, ARefusedNickOpensItsDialogOnTheMainConnection) {
    const ConflictCase cases[] = {
        {"Nicket er registreret. Log ind.", DialogKind::Account, NICK_REGISTERED},
        {"Nicket er i brug.", DialogKind::ChangeNick, NICK_IN_USE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        window.connections.clear();
        created.clear();
        window.dialog_kind.reset();
        add_connection(net::Local{}, "anna");
        add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
        window.shown = 1;
        window.register_mode = true;

        queue(0, std::string(":snakko 400 * :") + c.refusal);
        begin_frame(window);
        // Not registered yet: the dialog waits.
        EXPECT_EQ(window.dialog_kind, std::nullopt);
        const std::string temporary = window.connections[0].nick;
        ASSERT_NE(temporary, "anna");

        queue(0, ":snakko 001 " + temporary + " :Velkommen");
        begin_frame(window);
        EXPECT_EQ(window.shown, 0u);
        EXPECT_EQ(window.dialog_kind, c.dialog);
        EXPECT_EQ(window.dialog_text, "anna");
        EXPECT_EQ(window.dialog_message, c.message);
        EXPECT_FALSE(window.register_mode);
        EXPECT_EQ(window.connections[0].nick_conflict, std::nullopt);
    }
}

TEST_F(FrameSteps, TheConflictWaitsForAnOpenDialog) {
    add_connection(net::Local{}, "anna");
    queue(0, ":snakko 400 * :Nicket er i brug.");
    begin_frame(window);
    open_dialog(window, DialogKind::Commands);
    queue(0, ":snakko 001 " + window.connections[0].nick + " :Velkommen");
    begin_frame(window);
    EXPECT_EQ(window.dialog_kind, DialogKind::Commands);
    close_dialog(window);
    begin_frame(window);
    EXPECT_EQ(window.dialog_kind, DialogKind::ChangeNick);
}

TEST_F(FrameSteps, TheTopicGoesToTheChannelTheDialogWasOpenedFor) {
    start_main_in_danmark();
    open_dialog(window, DialogKind::ChannelTopic);
    // A join elsewhere moves the selection while the dialog is open.
    queue(0, ":anna!u@h JOIN #mix");
    begin_frame(window);
    ASSERT_EQ(selected().name, "#mix");
    ASSERT_EQ(window.dialog_kind, DialogKind::ChannelTopic);
    window.dialog_text = "Fredagsmix kl. 20";
    EXPECT_TRUE(submit_dialog(window));
    EXPECT_EQ(sent(0), std::vector<std::string>{"TOPIC #danmark :Fredagsmix kl. 20"});
}

TEST_F(FrameSteps, TheTopicDialogClosesWhenItsChannelIsGone) {
    start_main_in_danmark();
    feed(0, 0, ":anna!u@h JOIN #mix");
    open_dialog(window, DialogKind::ChannelTopic);
    ASSERT_EQ(window.topic_channel, "#mix");
    // The kick removes #mix and selects #danmark.
    queue(0, ":bob!u@h KICK #mix anna :ud");
    begin_frame(window);
    EXPECT_EQ(selected().name, "#danmark");
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_TRUE(sent(0).empty());
}

// Mentions and private messages ask the desktop for the user's attention,
// but only while the window does not have the focus.
TEST_F(FrameSteps, AttentionIsAskedForOnlyWhileTheUserLooksElsewhere) {
    start_main_in_danmark();
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    struct Case {
        const char* what;
        std::size_t created;
        std::string line;
        bool focused;
        bool attention;
    };
    const Case cases[] = {
        {"a mention, unfocused", 0, ":bob!u@h PRIVMSG #danmark :anna: hej", false, true},
        {"a mention, focused", 0, ":bob!u@h PRIVMSG #danmark :anna: hej", true, false},
        {"a private message, unfocused", 0, ":bob!u@h PRIVMSG anna :hej", false, true},
        {"a private message, focused", 0, ":bob!u@h PRIVMSG anna :hej", true, false},
        {"on a connection not shown", 1, ":eva!u@h PRIVMSG anna :hej", false, true},
        {"a plain channel line, unfocused", 0, ":bob!u@h PRIVMSG #danmark :hej alle", false, false},
        {"somebody else's name, unfocused", 0, ":bob!u@h PRIVMSG #danmark :hannah?", false, false},
        {"a notice, unfocused", 0, ":bob!u@h NOTICE anna :anna", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        window.focused = k.focused;
        window.attention = false;
        queue(k.created, k.line);
        begin_frame(window);
        EXPECT_EQ(window.attention, k.attention);
        // The wish is taken with the frame: a later frame asks nothing again.
        window.attention = false;
        begin_frame(window);
        EXPECT_FALSE(window.attention);
    }
}

// The reading position follows the frames: a line that arrives while the
// window has no focus, even in frames that draw nothing, is new when the user
// looks again.
TEST_F(FrameSteps, LinesThatArriveWhileTheWindowHasNoFocusAreNewWhenTheUserLooksAgain) {
    start_main_in_danmark();
    begin_frame(window);
    follow_view(window);
    EXPECT_EQ(new_lines_index(selected()), std::nullopt);

    window.focused = false;
    queue(0, ":bob!u@h PRIVMSG #danmark :en");
    begin_frame(window);  // a hidden window only runs this
    queue(0, ":bob!u@h PRIVMSG #danmark :to");
    begin_frame(window);
    window.focused = true;
    begin_frame(window);
    follow_view(window);
    ASSERT_TRUE(new_lines_index(selected()));
    EXPECT_EQ(selected().lines[*new_lines_index(selected())].text, "en");

    // Leaving the conversation forgets the mark.
    select_conversation(window, 0);
    follow_view(window);
    select_conversation(window, 1);
    follow_view(window);
    EXPECT_EQ(new_lines_index(selected()), std::nullopt);
}

}  // namespace
