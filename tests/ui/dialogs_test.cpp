/*
 * Tests the dialogs from opening to submission, without drawing them. open_dialog sets the kind,
 * the prepared text and empty password and message fields; a test then fills in the window's
 * fields as a user would and calls submit_dialog. Acceptance queues a line or changes the window,
 * and closes the dialog; refusal leaves it open. The menu for a channel member is tested here too,
 * as it also turns a choice into a command line.
 */
#include "ui/dialogs.hpp"

#include "ui/actions.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace snakko::ui {
// Stands in snakko::ui so that GoogleTest finds it by the type of the argument; a failure then
// names the dialog by its title instead of a number.
void PrintTo(DialogKind kind, std::ostream* os) { *os << dialog_title(kind); }
}  // namespace snakko::ui

namespace {

using Dialogs = WindowFixture;

TEST_F(Dialogs, OpeningFillsTheFieldByKindAndClosingForgetsTheInvitation) {
    start_main_in_danmark("anna");
    selected().topic = "Fredagsmix kl. 20";
    struct Case {
        DialogKind kind;
        std::string text;
    };
    // The account and nick dialogs start with the current nick and the topic dialog with the
    // current topic. The others start empty, whatever was typed before.
    const Case cases[] = {
        {DialogKind::JoinChannel, ""},   {DialogKind::Account, "anna"},
        {DialogKind::AddNetwork, ""},    {DialogKind::Commands, ""},
        {DialogKind::PrivateMessage, ""}, {DialogKind::ChangeNick, "anna"},
        {DialogKind::ChannelTopic, "Fredagsmix kl. 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dialog_title(c.kind));
        // Leftovers from an earlier dialog. Each must be gone after open_dialog, above all the
        // password.
        window.dialog_text = "gammel";
        window.password = "hemmelig";
        window.dialog_message = "fejl";
        window.focus_request = false;
        open_dialog(window, c.kind);
        EXPECT_EQ(window.dialog_kind, c.kind);
        EXPECT_EQ(window.dialog_text, c.text);
        EXPECT_EQ(window.password, "");
        EXPECT_EQ(window.dialog_message, "");
        EXPECT_TRUE(window.focus_request);
    }

    // Set by hand, as if an invitation were waiting for the account. Closing has to drop it and
    // send nothing.
    shown().pending_invite = "#danmark";
    window.password = "hemmelig";
    window.focus_request = false;
    close_dialog(window);
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_EQ(window.password, "");
    EXPECT_EQ(shown().pending_invite, std::nullopt);
    EXPECT_TRUE(window.focus_request);
    EXPECT_TRUE(sent(0).empty());
}

// An empty message means the dialog must accept the text and close; otherwise it must stay open
// and show that message. selected_after is the conversation selected at the end, in most cases the
// one the test began in.
struct SubmitCase {
    const char* name;
    DialogKind kind;
    std::string text;
    std::vector<std::string> lines;  // queued for the server
    std::string message;             // empty: accepted and closed
    std::string selected_after = "#danmark";
};

TEST_F(Dialogs, SubmissionRulesByKind) {
    start_main_in_danmark("anna");
    const std::string refused = "Udfyld feltet med et gyldigt navn.";
    // Without # or & in front a channel name gets a #, so "mix" becomes JOIN #mix. #DANMARK
    // matches the joined channel in spite of its case and is selected without a line being sent.
    // Names may hold no white space, and the Unicode blanks count as such; a topic may, and only
    // its ends are trimmed.
    const SubmitCase cases[] = {
        {"join adds the hash", DialogKind::JoinChannel, "mix", {"JOIN #mix"}, ""},
        {"join keeps an ampersand channel", DialogKind::JoinChannel, "  &lokal ", {"JOIN &lokal"}, ""},
        {"join of a joined channel selects it", DialogKind::JoinChannel, "#DANMARK", {}, ""},
        {"join with two words", DialogKind::JoinChannel, "mix dk", {}, refused},
        {"join empty", DialogKind::JoinChannel, "   ", {}, refused},
        {"topic keeps its spaces", DialogKind::ChannelTopic, " Fredagsmix kl. 20 ",
         {"TOPIC #danmark :Fredagsmix kl. 20"}, ""},
        {"topic empty", DialogKind::ChannelTopic, "", {}, refused},
        {"private message opens the conversation", DialogKind::PrivateMessage, "luna", {}, "", "luna"},
        {"private message with a tab", DialogKind::PrivateMessage, "lu\tna", {}, refused},
        {"nick change", DialogKind::ChangeNick, "bertil", {"NICK bertil"}, ""},
        {"nick with a no-break space", DialogKind::ChangeNick, "ber\u00a0til", {}, refused},
        {"nick with an ideographic space", DialogKind::ChangeNick, "ber\u3000til", {}, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case, since the private message to luna moves the selection.
        select_conversation(window, *chat::find_conversation(shown(), "#danmark"));
        open_dialog(window, c.kind);
        window.dialog_text = c.text;
        window.focus_request = false;

        const bool closed = submit_dialog(window);

        EXPECT_EQ(sent(0), c.lines);
        EXPECT_EQ(window.dialog_text, c.text);  // the field itself is left as typed
        // After "mix" the selection is still #danmark: queuing the JOIN does not select the new
        // channel.
        EXPECT_EQ(selected().name, c.selected_after);
        if (c.message.empty()) {
            EXPECT_TRUE(closed);
            EXPECT_EQ(window.dialog_kind, std::nullopt);
            EXPECT_TRUE(window.focus_request);
            EXPECT_EQ(window.dialog_message, "");
        } else {
            EXPECT_FALSE(closed);
            EXPECT_EQ(window.dialog_kind, c.kind);
            EXPECT_EQ(window.dialog_message, c.message);
        }
    }
}

TEST_F(Dialogs, CommandsDialogHasNothingToSubmit) {
    start_main_in_danmark("anna");
    open_dialog(window, DialogKind::Commands);
    // false here means only that the dialog stays open; the empty message shows that it is not
    // treated as an error.
    EXPECT_FALSE(submit_dialog(window));
    EXPECT_EQ(window.dialog_kind, DialogKind::Commands);
    EXPECT_EQ(window.dialog_message, "");
    const auto entries = help_entries();
    ASSERT_EQ(entries.size(), 18u);
    EXPECT_EQ(entries.front(), "/join #kanal");
    EXPECT_EQ(entries[3], "/msg nick tekst");
    EXPECT_EQ(entries.back(), "/quit");
}

TEST_F(Dialogs, AccountNeedsAPasswordAndKeepsTheNick) {
    start_main_in_danmark("anna");
    open_dialog(window, DialogKind::Account);
    // Another nick than the connection's own, to show that the account name is taken from the
    // field and survives the refusal.
    window.dialog_text = "nord";
    EXPECT_FALSE(submit_dialog(window));
    EXPECT_EQ(window.dialog_message, "Skriv din adgangskode.");
    EXPECT_EQ(window.dialog_text, "nord");
    EXPECT_EQ(window.dialog_kind, DialogKind::Account);
    EXPECT_TRUE(sent(0).empty());

    window.password = "hemmelig kode";
    EXPECT_TRUE(submit_dialog(window));
    // The password is the last parameter, after the colon, and may therefore contain a blank.
    EXPECT_EQ(sent(0), std::vector<std::string>{"SNAKKO LOGIN nord :hemmelig kode"});
    EXPECT_EQ(window.password, "");
    EXPECT_EQ(window.dialog_kind, std::nullopt);

    // Opening again puts the connection's nick back in the field, so the line below registers anna
    // and not the nord typed before.
    open_dialog(window, DialogKind::Account);
    window.register_mode = true;
    window.password = "hemmelig1";
    EXPECT_TRUE(submit_dialog(window));
    EXPECT_EQ(sent(0), std::vector<std::string>{"SNAKKO REGISTER anna :hemmelig1"});
}

// Four reasons why the account line cannot be queued. All of them give the same message, empty the
// password and keep the dialog open for another try.
TEST_F(Dialogs, AccountCommandNotSentEmptiesThePassword) {
    start_main_in_danmark("anna");
    const std::size_t irc = add_connection(net::Irc{"irc.example.net", 6697}, "anna");
    feed(1, irc, ":irc.example.net 001 anna :Welcome");
    // Empties the queue of the IRC link, so that the check in the loop sees only what a submission
    // adds.
    sent(1);

    struct Case {
        const char* name;
        std::size_t connection;
        std::function<void()> prepare;
    };
    // The order matters, as the rows share one window. The third clears the account the second has
    // set, and the fourth restores registered, so each row meets a single obstacle. The last one
    // fails on the carriage return in the password.
    const Case cases[] = {
        {"on an IRC network", irc, [] {}},
        {"already logged in", 0, [this] { window.connections[0].account = "anna"; }},
        {"not yet registered", 0,
         [this] {
             window.connections[0].account.reset();
             window.connections[0].registered = false;
         }},
        {"line refused", 0,
         [this] {
             window.connections[0].registered = true;
             window.password = "to\rlinjer";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show_connection(window, c.connection);
        open_dialog(window, DialogKind::Account);
        window.password = "hemmelig1";
        // Runs after the dialog is open and the password is set, because the last row replaces
        // that password.
        c.prepare();
        EXPECT_FALSE(submit_dialog(window));
        EXPECT_EQ(window.dialog_message, "Tjek forbindelsen og længden af dit nick.");
        EXPECT_EQ(window.password, "");
        EXPECT_EQ(window.dialog_kind, DialogKind::Account);
        EXPECT_TRUE(sent(0).empty());
        EXPECT_TRUE(sent(1).empty());
    }
}

TEST_F(Dialogs, AddNetworkConnectsOrShowsTheAddressMessage) {
    start_main_in_danmark("anna");
    open_dialog(window, DialogKind::AddNetwork);
    window.dialog_text = "irc.example.net:0";
    EXPECT_FALSE(submit_dialog(window));
    EXPECT_EQ(window.dialog_message, "Ugyldig port.");
    EXPECT_EQ(window.connections.size(), 1u);

    // The refusal above left the dialog open, so the field is simply changed and submitted again.
    window.dialog_text = "irc_example.net";
    EXPECT_FALSE(submit_dialog(window));
    EXPECT_EQ(window.dialog_message, "Angiv et IRC-værtsnavn, fx irc.example.net:6697.");

    // A preset button fills the field and submits.
    EXPECT_TRUE(choose_preset(window, PRESET_NETWORKS[1]));
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    // The preset has replaced the refused address still in the field; with the old text the
    // submission would have failed once more.
    ASSERT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(window.shown, 1u);
    EXPECT_EQ(created.back()->target, net::ConnectionTarget(net::Irc{"irc.oftc.net", 6697}));
    EXPECT_EQ(created.back()->nick, "anna");
}

TEST_F(Dialogs, MemberMenuRunsItsCommandOnTheNickWithoutPrefix) {
    start_main_in_danmark("anna");
    struct Case {
        std::string_view label;
        std::vector<std::string> lines;
        std::string selected_after;
    };
    // In the same order as MEMBER_MENU, as the loop pairs the two by index. Only the private
    // message changes the selection, and it sends nothing. The KICK ends in a bare colon, which is
    // an empty reason.
    const Case cases[] = {
        {"Privat besked", {}, "bob"},
        {"Hvem er det?", {"WHOIS bob"}, "#danmark"},
        {"Giv op", {"MODE #danmark +o bob"}, "#danmark"},
        {"Fjern op", {"MODE #danmark -o bob"}, "#danmark"},
        {"Giv voice", {"MODE #danmark +v bob"}, "#danmark"},
        {"Fjern voice", {"MODE #danmark -v bob"}, "#danmark"},
        {"Fjern fra kanal", {"KICK #danmark bob :"}, "#danmark"},
    };
    // Fatal, because the loop runs over MEMBER_MENU and would read past the end of cases if the
    // menu had grown.
    ASSERT_EQ(std::size(cases), MEMBER_MENU.size());
    for (std::size_t i = 0; i < MEMBER_MENU.size(); ++i) {
        SCOPED_TRACE(MEMBER_MENU[i].label);
        EXPECT_EQ(MEMBER_MENU[i].label, cases[i].label);
        select_conversation(window, *chat::find_conversation(shown(), "#danmark"));
        window.focus_request = false;
        // Passed with its prefix, as it stands in the member list. The lines must name bob alone,
        // or the server would be asked about a nick called @bob.
        run_member_command(window, MEMBER_MENU[i].command, "@bob");
        EXPECT_EQ(sent(0), cases[i].lines);
        EXPECT_EQ(selected().name, cases[i].selected_after);
        EXPECT_TRUE(window.focus_request);
    }

    EXPECT_TRUE(offers_member_menu(shown(), "@bob"));
    EXPECT_TRUE(offers_member_menu(shown(), "+carl"));
    EXPECT_FALSE(offers_member_menu(shown(), "@Q"));
    EXPECT_FALSE(offers_member_menu(shown(), "Q"));
    EXPECT_FALSE(offers_member_menu(shown(), "@Anna"));  // the own nick, any case
}

}  // namespace
