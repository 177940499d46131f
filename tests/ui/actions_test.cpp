/*
 * Drives the window's actions and checks the results in three places: the window state, the links
 * recorded in created, and the lines queued for a server. Address checking is tabulated on its
 * own; the other tests start in #danmark as anna, act through calls such as connect_network,
 * reconnect and type, and play the server's part with feed. created grows with a connect and with
 * a reconnect, while a reconnect leaves window.connections at its size. sent empties the queue it
 * returns, so each call shows only the lines queued since the one before.
 */
#include "ui/actions.hpp"

#include "irc/unicode.hpp"
#include "nickname/nick_store.hpp"
#include "ui/dialogs.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace snakko::net {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Irc. A failed comparison then reads as host:port.
void PrintTo(const Irc& irc, std::ostream* os) { *os << irc.host << ":" << irc.port; }
}  // namespace snakko::net

namespace {

// Compared letter for letter with what the user sees, in the address table and again after a
// /server line.
const std::string HOST_MESSAGE = "Angiv et IRC-værtsnavn, fx irc.example.net:6697.";
const std::string PORT_MESSAGE_TEXT = "Ugyldig port.";

// A set target means the text must be accepted and give exactly that address; without one the text
// must be refused with message.
struct AddressCase {
    std::string text;
    std::optional<net::Irc> target;
    std::string message;  // when there is no target

    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

TEST(AddressCheck, HostAndPortRules) {
    // The first colon splits host from port: "h:6697:1" leaves "6697:1" as the port and gets the
    // port message, though the host is checked first. Blanks are cut at the ends only, so "h:
    // 6697" fails. Signs and zeros in front are read as part of the number, which must lie from 1
    // to 65535, and a host may have 253 characters but not 254.
    const AddressCase cases[] = {
        {"irc.Example.NET", net::Irc{"irc.example.net", 6697}, ""},
        {"  irc.example.net:7000 ", net::Irc{"irc.example.net", 7000}, ""},
        {"h:+6697", net::Irc{"h", 6697}, ""},
        {"h:1", net::Irc{"h", 1}, ""},
        {"h:65535", net::Irc{"h", 65535}, ""},
        {"h:006697", net::Irc{"h", 6697}, ""},
        {"10.0.0.1", net::Irc{"10.0.0.1", 6697}, ""},
        {std::string(253, 'a'), net::Irc{std::string(253, 'a'), 6697}, ""},
        {"irc.example.net:", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:0", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:65536", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:4294973593", std::nullopt, PORT_MESSAGE_TEXT},  // 2^32 + 6297: must not wrap
        {"h:+", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:-1", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:66a", std::nullopt, PORT_MESSAGE_TEXT},
        {"h:6697:1", std::nullopt, PORT_MESSAGE_TEXT},
        {"h: 6697", std::nullopt, PORT_MESSAGE_TEXT},
        {"", std::nullopt, HOST_MESSAGE},
        {":6697", std::nullopt, HOST_MESSAGE},
        {"irc_example.net", std::nullopt, HOST_MESSAGE},
        {"irc.exämple.dk", std::nullopt, HOST_MESSAGE},
        {"irc example.net", std::nullopt, HOST_MESSAGE},
        {"[::1]:6697", std::nullopt, HOST_MESSAGE},
        {std::string(254, 'a'), std::nullopt, HOST_MESSAGE},
        {"bad_host:0", std::nullopt, HOST_MESSAGE},  // the host is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = check_address(c.text);
        if (c.target) {
            // Fatal on purpose: *r may only be read when there is a value. A failure here leaves
            // the whole test, so the later rows are not tried.
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(*r, *c.target);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, c.message);
        }
    }
}

using Actions = WindowFixture;

// Connections are compared by the checked address, not by the typed text: "irc.example.net" gets
// port 6697 by default, and "IRC.Example.Net:6697" is lowered to the same pair, so the second call
// selects index 1 instead of adding an entry.
TEST_F(Actions, SameAddressInOtherCaseSelectsTheOpenConnection) {
    start_main_in_danmark("anna");
    ASSERT_TRUE(connect_network(window, "irc.example.net"));
    ASSERT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(created[1]->target, net::ConnectionTarget(net::Irc{"irc.example.net", 6697}));

    // Moves away and clears the flag, so that shown == 1 and the focus request below can only come
    // from the second connect_network.
    show_connection(window, 0);
    window.focus_request = false;
    ASSERT_TRUE(connect_network(window, "IRC.Example.Net:6697"));
    EXPECT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(created.size(), 2u);
    EXPECT_EQ(window.shown, 1u);
    EXPECT_TRUE(window.focus_request);

    // Another port is another network.
    ASSERT_TRUE(connect_network(window, "irc.example.net:7000"));
    // 7000 differs from 6697 on the same host, so a third entry is appended and shown at index 2.
    EXPECT_EQ(window.connections.size(), 3u);
    EXPECT_EQ(window.shown, 2u);
}

// An ended connection still holds its place in the list. Asking for its address again must open a
// new link in that place, neither adding an entry nor merely selecting the dead one.
TEST_F(Actions, ConnectingToAnEndedNetworkReconnectsItInPlace) {
    start_main_in_danmark("anna");
    ASSERT_TRUE(connect_network(window, "irc.example.net"));
    // The welcome comes before the close, so it is an established session that ends here.
    feed(1, 1, ":irc.example.net 001 anna :Welcome");
    feed_closed(1, 1);
    ASSERT_TRUE(window.connections[1].disconnected);

    show_connection(window, 0);
    ASSERT_TRUE(connect_network(window, "irc.example.net:6697"));
    ASSERT_EQ(window.connections.size(), 2u);
    // Three links for two places: the start connection, the first IRC link and its replacement.
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(window.shown, 1u);
    EXPECT_FALSE(window.connections[1].disconnected);
    EXPECT_EQ(created[2]->target, net::ConnectionTarget(net::Irc{"irc.example.net", 6697}));
    EXPECT_EQ(created[2]->nick, "anna");
}

// Where the nick of a reconnect comes from, in order: the one stored for that kind of server,
// otherwise the one the connection has now. Three reconnects take the stored nick, an IRC network
// without one, and a local server whose stored nick has been removed.
TEST_F(Actions, ReconnectReplacesTheShownConnectionUsingTheStoredNick) {
    start_main_in_danmark("anna");
    ASSERT_TRUE(connect_network(window, "irc.example.net"));
    // Differs from the nick the link was opened with, so the later check can tell the current nick
    // from the first one.
    window.connections[1].nick = "annairc";
    ASSERT_TRUE(nickname::save_nick(net::Local{}, "Bertil"));
    // A decoy: reading the entry of the wrong kind would give Carl instead of Bertil.
    ASSERT_TRUE(nickname::save_nick(net::Shared{}, "Carl"));

    show_connection(window, 0);
    reconnect(window);
    ASSERT_EQ(window.connections.size(), 2u);
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[2]->target, net::ConnectionTarget(net::Local{}));
    EXPECT_EQ(created[2]->nick, "Bertil");
    // Bound after reconnect has filled the place, and read only before the next reconnect.
    const chat::ChatConnection& fresh = window.connections[0];
    EXPECT_EQ(fresh.nick, "Bertil");
    // The replacement starts over: #danmark is not carried along, and registered stays false until
    // the new server has sent its welcome.
    ASSERT_EQ(fresh.conversations.size(), 1u);
    EXPECT_EQ(fresh.conversations[0].name, "Status");
    EXPECT_FALSE(fresh.registered);
    // The old connection is gone with its ends: its task's events reach nobody.
    EXPECT_FALSE(created[0]->ends.events.try_send(net::NetEvent::line("PING :x")));
    // The IRC connection next to it is untouched.
    EXPECT_EQ(window.connections[1].nick, "annairc");

    // An IRC network has no stored nick: the current one is kept.
    show_connection(window, 1);
    reconnect(window);
    // Index 3 is the fourth link: local, IRC, local again, and now IRC again.
    EXPECT_EQ(created[3]->target, net::ConnectionTarget(net::Irc{"irc.example.net", 6697}));
    EXPECT_EQ(created[3]->nick, "annairc");

    // Nothing stored for the target: the current nick.
    std::filesystem::remove(profile / "nick-local.txt");
    // Neither the start nick nor the removed Bertil, so dora can only come from the connection
    // itself. Carl is still stored for the shared server and must not be used in its place.
    window.connections[0].nick = "dora";
    show_connection(window, 0);
    reconnect(window);
    EXPECT_EQ(created[4]->nick, "dora");
}

// A guest's invitation is kept in pending_invite until the server confirms the account. Closing
// the dialog drops it, submitting keeps it, and numeric 900 sends it.
TEST_F(Actions, InviteQAsGuestWaitsForTheAccountDialog) {
    start_main_in_danmark("anna");
    // Starts from false so that the check below proves invite_q itself switches to registering.
    window.register_mode = false;
    invite_q(window);
    EXPECT_EQ(window.dialog_kind, DialogKind::Account);
    EXPECT_TRUE(window.register_mode);
    EXPECT_EQ(window.dialog_text, "anna");
    EXPECT_EQ(window.password, "");
    EXPECT_EQ(shown().pending_invite, "#danmark");
    EXPECT_TRUE(sent(0).empty());

    close_dialog(window);
    EXPECT_EQ(shown().pending_invite, std::nullopt);
    EXPECT_TRUE(sent(0).empty());

    // Through the whole-line shortcut, then a login: 900 sends the invitation.
    type("/Q");
    EXPECT_EQ(window.dialog_kind, DialogKind::Account);
    window.password = "hemmelig1";
    ASSERT_TRUE(submit_dialog(window));
    EXPECT_EQ(sent(0), std::vector<std::string>{"SNAKKO REGISTER anna :hemmelig1"});
    // Submitting closes the dialog too, but must not clear the channel as close_dialog does: the
    // 900 that follows needs it to build the INVITE.
    EXPECT_EQ(shown().pending_invite, "#danmark");
    feed(0, 0, ":snakko 900 anna anna!snakko@127.0.0.1 anna :Du er nu logget ind som anna.");
    EXPECT_EQ(sent(0), std::vector<std::string>{"INVITE Q #danmark"});

    // Logged in: the invitation goes out at once.
    type("/invite q");
    // The 900 above has marked the connection as logged in, so no dialog is needed and nothing has
    // to wait.
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_EQ(sent(0), std::vector<std::string>{"INVITE Q #danmark"});
}

TEST_F(Actions, WrongPasswordClosesTheDialogAndTheRefusalDropsTheInvitation) {
    start_main_in_danmark("anna");
    invite_q(window);
    // invite_q has chosen registering; switching back makes the submission a LOGIN instead of a
    // REGISTER.
    window.register_mode = false;
    window.password = "forkert1";
    ASSERT_TRUE(submit_dialog(window));
    EXPECT_EQ(sent(0), std::vector<std::string>{"SNAKKO LOGIN anna :forkert1"});
    feed(0, 0, ":snakko 400 anna :Forkert nick eller adgangskode.");
    // The refusal has to clear the invitation. Otherwise the later 900, from a login that has
    // nothing to do with it, would still invite Q.
    EXPECT_EQ(shown().pending_invite, std::nullopt);
    EXPECT_EQ(selected().lines.back().text, "! Forkert nick eller adgangskode.");
    feed(0, 0, ":snakko 900 anna anna!snakko@127.0.0.1 anna :Du er nu logget ind som anna.");
    EXPECT_TRUE(sent(0).empty());
}

// The shortcut needs both a channel and one of the program's own servers. The first half takes
// away the channel, the second half the server.
TEST_F(Actions, InviteShortcutOnlyOnTheOwnServersInAChannel) {
    start_main_in_danmark("anna");
    // In the status conversation the shortcut does not apply: the parser answers.
    select_conversation(window, 0);
    type("/q");
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_EQ(shown().conversations[0].lines.back().text, "Ukendt eller ufuldstændig kommando. Skriv /help.");

    ASSERT_TRUE(connect_network(window, "irc.example.net"));
    feed(1, 1, ":irc.example.net 001 anna :Welcome");
    feed(1, 1, ":anna!u@h JOIN #mix");
    // Throws away what the welcome and the join may have queued, so that the comparison below sees
    // the INVITE alone.
    sent(1);
    type("/q");
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_EQ(selected().lines.back().text, "Ukendt eller ufuldstændig kommando. Skriv /help.");
    type("/invite q");
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    // On a foreign network q is a nick like any other: the parser sends it as typed, in lower
    // case, and no account dialog or pending invitation comes into it.
    EXPECT_EQ(sent(1), std::vector<std::string>{"INVITE q #mix"});
    EXPECT_EQ(shown().pending_invite, std::nullopt);
}

// One typed line with what it must cause: dialog is empty when none may open, lines are those
// queued for the server, and in_history tells whether the line is remembered.
struct InputCase {
    const char* name;
    std::string line;
    std::optional<DialogKind> dialog;
    std::vector<std::string> lines;
    bool in_history;
};

TEST_F(Actions, SubmitPathShortcutsHistoryAndParser) {
    start_main_in_danmark("anna");
    // The dialog shortcuts apply only to a command that stands alone, in any letter case; with an
    // argument the line goes to the parser. Only the exact word /msg is kept out of the history:
    // /msgx is remembered although it sends nothing.
    const InputCase cases[] = {
        {"join alone opens the dialog", "  /JOIN ", DialogKind::JoinChannel, {}, true},
        {"short join", "/j", DialogKind::JoinChannel, {}, true},
        {"help", "/Help", DialogKind::Commands, {}, true},
        {"query alone", "/query", DialogKind::PrivateMessage, {}, true},
        {"server alone", "/server", DialogKind::AddNetwork, {}, true},
        {"join with a name goes to the parser", "/join #mix", std::nullopt, {"JOIN #mix"}, true},
        {"plain text", " hej med jer ", std::nullopt, {"PRIVMSG #danmark :hej med jer"}, true},
        {"msg stays out of the history", "/msg bob hej", std::nullopt, {"PRIVMSG bob :hej"}, false},
        {"MSG in upper case too", "/MSG bob hej", std::nullopt, {"PRIVMSG bob :hej"}, false},
        {"a longer word is no msg", "/msgx bob", std::nullopt, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, as a line before may have moved the selection. The fields below
        // get stale values, so the checks show that submitting resets them.
        select_conversation(window, *chat::find_conversation(shown(), "#danmark"));
        window.dialog_kind.reset();
        window.dialog_text = "gammel";
        shown().history_cursor = 2;
        window.focus_request = false;
        const std::size_t history_before = shown().history.size();

        type(c.line);
        EXPECT_TRUE(window.focus_request);

        // Looked up by name and not through selected(), since the line just typed may have
        // selected another conversation.
        EXPECT_EQ(window.connections[0].conversations[*chat::find_conversation(shown(), "#danmark")].input_text, "");
        EXPECT_EQ(window.dialog_kind, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(window.dialog_text, "");
        }
        EXPECT_EQ(sent(0), c.lines);
        EXPECT_EQ(shown().history_cursor, 0u);
        if (c.in_history) {
            ASSERT_EQ(shown().history.size(), history_before + 1);
            // Stored trimmed but otherwise as typed: "  /JOIN " is remembered as "/JOIN".
            EXPECT_EQ(shown().history.back(), irc::trim(c.line));
        } else {
            EXPECT_EQ(shown().history.size(), history_before);
        }
    }

    // A line that is empty once trimmed only empties the field, which
    // keeps the focus (Enter ended its editing all the same).
    const std::size_t history_before = shown().history.size();
    window.focus_request = false;
    type(" \t ");
    EXPECT_EQ(shown().history.size(), history_before);
    EXPECT_TRUE(sent(0).empty());
    EXPECT_EQ(selected().input_text, "");
    EXPECT_TRUE(window.focus_request);
}

// The help text is made from the parser's table, and the submit path takes
// what the table leaves to it: typed as the help shows it, no entry falls to
// the line for unknown commands.
TEST_F(Actions, EveryEntryOfTheHelpIsACommandThatIsHandled) {
    start_main_in_danmark("anna");
    const std::string unknown = "Ukendt eller ufuldstændig kommando. Skriv /help.";
    for (const std::string_view entry : help_entries()) {
        SCOPED_TRACE(entry);
        select_conversation(window, *chat::find_conversation(shown(), "#danmark"));
        window.dialog_kind.reset();
        type(std::string(entry));
        // Searches the whole connection, because a command may have changed the selection and the
        // answer could stand in another conversation.
        for (const chat::Conversation& conversation : shown().conversations)
            for (const chat::ChatLine& line : conversation.lines)
                EXPECT_NE(line.text, unknown) << "in " << conversation.name;
    }
}

// 81 different lines go into a list that holds 80: the last one pushes out "/clear 1", which
// leaves 2 to 81. The numbers make it visible which end is dropped.
TEST_F(Actions, HistoryKeepsTheNewestEighty) {
    start_main_in_danmark("anna");
    for (int i = 1; i <= 81; ++i)
        type("/clear " + std::to_string(i));
    ASSERT_EQ(shown().history.size(), 80u);
    EXPECT_EQ(shown().history.front(), "/clear 2");
    EXPECT_EQ(shown().history.back(), "/clear 81");
}

// A refused address leaves the list of connections alone and puts the message in the conversation
// as a system line, which is one with an empty sender. An accepted one adds a connection and shows
// it.
TEST_F(Actions, ServerLineAddsAnIrcConnectionOrStoresTheAddressMessage) {
    start_main_in_danmark("anna");
    type("/server irc.example.net:0");
    EXPECT_EQ(window.connections.size(), 1u);
    EXPECT_EQ(selected().lines.back().text, "Ugyldig port.");
    EXPECT_EQ(selected().lines.back().sender, "");
    type("/SERVER irc_example");
    EXPECT_EQ(selected().lines.back().text, HOST_MESSAGE);
    EXPECT_EQ(window.dialog_kind, std::nullopt);

    type("/server   Irc.Example.Net  ");
    ASSERT_EQ(window.connections.size(), 2u);
    EXPECT_EQ(window.shown, 1u);
    EXPECT_EQ(created[1]->target, net::ConnectionTarget(net::Irc{"irc.example.net", 6697}));
    EXPECT_EQ(created[1]->nick, "anna");
    EXPECT_EQ(display_name(shown().target), "irc.example.net:6697");
    // The line belongs to the connection it was typed in, number 0, although number 1 is shown by
    // now. The blanks at the end are cut, the three inside stay.
    EXPECT_EQ(window.connections[0].history.back(), "/server   Irc.Example.Net");
    EXPECT_TRUE(sent(0).empty());
}

// bob's message opens a conversation that is not selected, so it counts as unread. Selecting it
// must clear the count and ask for focus; the flag is reset first, so that only the selection can
// set it.
TEST_F(Actions, SelectingAndShowingAskForFocus) {
    start_main_in_danmark("anna");
    feed(0, 0, ":bob!u@h PRIVMSG anna :hej");
    const std::size_t bob = *chat::find_conversation(shown(), "bob");
    ASSERT_EQ(shown().conversations[bob].unread, 1u);
    window.focus_request = false;
    select_conversation(window, bob);
    EXPECT_EQ(shown().selected, bob);
    EXPECT_EQ(shown().conversations[bob].unread, 0u);
    EXPECT_TRUE(window.focus_request);
}

}  // namespace
