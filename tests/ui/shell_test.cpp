// What the frame shows around the conversation, decided without a toolkit.

#include "ui/shell.hpp"

#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace snakko::ui {
// GoogleTest looks for this in the namespace of SideEntry, so it cannot move into the unnamed
// namespace below. Without it a failed comparison would print the entries as bytes.
void PrintTo(const SideEntry& e, std::ostream* os) {
    *os << "{" << e.index << ", \"" << e.label << "\", unread=" << e.unread << ", badge=\"" << e.badge << "\"}";
}
}  // namespace snakko::ui

namespace {

// The widths stand in pairs around each edge: the member list fits from 960 on, and the side list
// grows from 194 to 237 at 990. Between the edges, at 960 to 989, the members already fit beside
// the narrow list.
TEST(Shell, WidthRules) {
    struct Case {
        float width;
        float side_list;
        bool members;
    };
    const Case cases[] = {
        {800, 194, false}, {959, 194, false}, {960, 194, true}, {989, 194, true}, {990, 237, true}, {1210, 237, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(side_list_width(c.width), c.side_list);
        EXPECT_EQ(member_list_fits(c.width), c.members);
    }
}

TEST(Shell, RailInitial) {
    struct Case {
        std::string name;
        std::string initial;
    };
    // After a leading "irc." the first character is taken and a to z is raised, so
    // "irc.libera.chat:6697" gives L. A digit stays as it is, and ø is taken whole although it is
    // two bytes. When nothing is left, S stands in.
    const Case cases[] = {
        {"irc.libera.chat:6697", "L"},
        {"libera.chat:6697", "L"},
        {"irc.oftc.net:6697", "O"},
        {"irc.9net.org:6697", "9"},
        {"10.0.0.1:6697", "1"},
        {"IRC.example.net:6697", "I"},  // only the lower-case prefix is skipped
        {"irc.", "S"},
        {"", "S"},
        {"ørsted:6697", "ø"},  // only a to z change case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rail_initial(c.name), c.initial);
    }
}

// Makes a conversation without a server. The first character of the name decides how it is
// treated: # and & make a channel, and other names used here are labelled like private ones.
chat::Conversation conversation(std::string name, std::size_t unread = 0, std::string topic = {}) {
    chat::Conversation c;
    c.name = std::move(name);
    c.unread = unread;
    c.topic = std::move(topic);
    return c;
}

TEST(Shell, SideListAndTabLabels) {
    struct Case {
        chat::Conversation conversation;
        std::string side;
        std::string tab;
        std::string title;
    };
    // The side list shows # for both kinds of channel and @ for the rest, Status included. The tab
    // keeps the name as it is, so & survives only there. The count appears in both but not in the
    // title, and no count is written at zero.
    const Case cases[] = {
        {conversation("#danmark"), "#   danmark", "#danmark", "#  danmark"},
        {conversation("&lokal", 2), "#   lokal   (2)", "&lokal  (2)", "#  lokal"},
        {conversation("bob", 3), "@   bob   (3)", "bob  (3)", "bob"},
        {conversation("Status"), "@   Status", "Status", "Status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversation.name);
        EXPECT_EQ(side_label(c.conversation), c.side);
        EXPECT_EQ(tab_label(c.conversation), c.tab);
        EXPECT_EQ(header_title(c.conversation), c.title);
    }
}

// The width is the larger of 12 per byte and the text's own width rounded up, but at most 0.32 of
// the window. "mona" asks for 48 by its bytes and 51.3 by its letters, which gives 52; in a window
// of 100 the limit of 32 cuts it.
TEST(Shell, TitleCellWidth) {
    EXPECT_EQ(header_title_width("#  danmark", 1000, 96), 120);  // 12 per byte
    EXPECT_EQ(header_title_width("#  en-meget-lang-kanal-med-navn", 500, 300), 160);  // 0.32 of the width
    EXPECT_EQ(header_title_width("æ", 1000, 12), 24);  // bytes, not characters
    // Wide letters need more than 12 a byte: the text's own width, whole points.
    EXPECT_EQ(header_title_width("mona", 1000, 51.3f), 52);
    EXPECT_EQ(header_title_width("mona", 100, 51.3f), 32);
}

using ShellWindow = WindowFixture;

TEST_F(ShellWindow, SectionsListConversationsFromIndexOneInOrder) {
    start_main_in_danmark();
    chat::ChatConnection& c = shown();
    // With Status at 0 and #danmark at 1, these become 2, 3 and 4, with the channel between the
    // private ones. The entries must carry these indices and not their place in the section, or
    // choosing one would select another conversation.
    c.conversations.push_back(conversation("bob", 3));
    c.conversations.push_back(conversation("&lokal"));
    c.conversations.push_back(conversation("carl"));

    const auto sections = side_sections(c);
    EXPECT_EQ(sections[0].heading, "KANALER");
    EXPECT_EQ(sections[0].add_dialog, DialogKind::JoinChannel);
    EXPECT_EQ(sections[0].add_tooltip, "Opret eller åbn kanal");
    EXPECT_EQ(sections[0].entries,
              (std::vector<SideEntry>{{1, "#   danmark", false}, {3, "#   lokal", false}}));
    EXPECT_EQ(sections[1].heading, "BESKEDER");
    EXPECT_EQ(sections[1].add_dialog, DialogKind::PrivateMessage);
    EXPECT_EQ(sections[1].add_tooltip, "Åbn privat besked");
    EXPECT_EQ(sections[1].entries, (std::vector<SideEntry>{{2, "@   bob   (3)", true}, {4, "@   carl", false}}));
    EXPECT_FALSE(sections[0].offers_new_conversation);
    EXPECT_FALSE(sections[1].offers_new_conversation);

    // Without private conversations "Ny samtale" stands under BESKEDER; the
    // status conversation never counts as one.
    c.conversations.erase(c.conversations.begin() + 2);
    // bob went first, by his index 2, and carl is still last, so this leaves Status, #danmark and
    // &lokal.
    c.conversations.pop_back();
    EXPECT_TRUE(side_sections(c)[1].entries.empty());
    EXPECT_TRUE(side_sections(c)[1].offers_new_conversation);
}

// Closing depends on the index and the selection together: joining selected 1, which closes, and
// once 0 is selected neither tab does.
TEST_F(ShellWindow, OnlyTheSelectedTabBeyondStatusCloses) {
    start_main_in_danmark();
    const chat::ChatConnection& c = shown();
    EXPECT_FALSE(tab_closes(c, 0));
    EXPECT_TRUE(tab_closes(c, 1));
    select_conversation(window, 0);
    EXPECT_FALSE(tab_closes(c, 0));
    EXPECT_FALSE(tab_closes(c, 1));
}

TEST_F(ShellWindow, StatusTextsAndTopBarControlFollowTheConnection) {
    add_connection(net::Local{}, "anna");
    // The reference points into the container that add_connection pushes onto, so it is used only
    // until the next connection is added.
    const chat::ChatConnection& local = window.connections[0];
    EXPECT_EQ(status_text(local), "Forbinder \u2026");
    EXPECT_EQ(identity_status(local), "Gæst");
    EXPECT_EQ(account_control(local), AccountControl::LogIn);

    // Numeric 001 registers the connection, which ends the connecting text. Numeric 900 then sets
    // the account, which changes the identity and the control but is not needed for the status
    // text.
    feed(0, 0, ":snakko 001 anna :Velkommen");
    EXPECT_EQ(status_text(local), "Lokal server");
    feed(0, 0, ":snakko 900 anna anna :Du er logget ind som anna");
    ASSERT_TRUE(local.account);
    EXPECT_EQ(identity_status(local), "Logget ind");
    EXPECT_EQ(account_control(local), AccountControl::AccountLabel);
    EXPECT_EQ(account_label(*local.account), "Konto  \u00B7  anna");
    feed_closed(0, 0);
    EXPECT_EQ(status_text(local), "Afbrudt");
    // Reconnect takes the place of the account label once the connection is closed.
    EXPECT_EQ(account_control(local), AccountControl::Reconnect);

    add_connection(net::Shared{}, "anna");
    feed(1, 1, ":shared 001 anna :Velkommen");
    EXPECT_EQ(status_text(window.connections[1]), "Fælles server");

    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    const chat::ChatConnection& irc = window.connections[2];
    EXPECT_EQ(identity_status(irc), "IRC");
    // An IRC connection has no account control, even before it is registered.
    EXPECT_EQ(account_control(irc), AccountControl::None);
    feed(2, 2, ":libera 001 anna :Welcome");
    EXPECT_EQ(status_text(irc), "IRC via TLS");
}

TEST_F(ShellWindow, SubtitleByConversation) {
    start_main_in_danmark();
    chat::ChatConnection& c = shown();
    c.conversations.push_back(conversation("bob"));
    c.conversations.push_back(conversation("#mix", 0, "Fredagsmix kl. 20"));
    struct Case {
        std::size_t selected;
        Subtitle subtitle;
    };
    // The first flag is true for the two channels, the second only for the one with a topic. A
    // channel without a topic shows a prompt to add one.
    const Case cases[] = {
        {0, {"Serverstatus", false}},
        {1, {"Tilføj et emne", true}},
        {2, {"Privat samtale", false}},
        {3, {"Fredagsmix kl. 20", true, true}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.selected);
        // Selection is set directly, as only the text is tested and the effects of
        // select_conversation are not wanted.
        c.selected = k.selected;
        EXPECT_EQ(header_subtitle(c), k.subtitle);
    }
}

// Each of the three conditions is taken away in turn while the other two hold; 1210 is wide
// enough, so there only the wish or the conversation can hide the list.
TEST_F(ShellWindow, MemberListNeedsAChannelTheWidthAndTheWish) {
    start_main_in_danmark();
    EXPECT_TRUE(shows_member_list(window, 960));
    EXPECT_FALSE(shows_member_list(window, 959));
    window.show_members = false;
    EXPECT_FALSE(shows_member_list(window, 1210));
    window.show_members = true;
    select_conversation(window, 0);
    EXPECT_FALSE(shows_member_list(window, 1210));
}

TEST(Shell, QIsPresentWithAnyPrefix) {
    chat::Conversation c = conversation("#mix");
    c.members = {"@anna", "bob"};
    // One index is asked again after each change to the members, so it has to notice names added
    // since the last question. Prefixes are skipped however many there are, as in "~@Q", but case
    // counts: "q" is not Q.
    MemberIndex index;
    EXPECT_FALSE(index.lists(c, "Q"));
    c.members.push_back("q");
    EXPECT_FALSE(index.lists(c, "Q"));
    c.members.push_back("~@Q");
    EXPECT_TRUE(index.lists(c, "Q"));
    EXPECT_EQ(member_count_label(c.members.size()), "4 online");
}

TEST_F(ShellWindow, UnreadAnywhereMarksTheConnection) {
    start_main_in_danmark();
    EXPECT_FALSE(has_unread(shown()));
    // The message goes to a private conversation while #danmark is selected, so it stays unread.
    feed(0, 0, ":bob!u@h PRIVMSG anna :hej");
    EXPECT_TRUE(has_unread(shown()));
}

// A mention shows apart from the plain count: a badge with the number of
// mentions on the entry and the tab, a dot of its own on the rail.
TEST_F(ShellWindow, MentionsShowApartFromTheUnreadCount) {
    start_main_in_danmark();
    feed(0, 0, ":bob!u@h JOIN #mix");
    // Status is selected so that #mix, at index 2, gathers unread messages instead of having them
    // count as read.
    select_conversation(window, 0);
    EXPECT_EQ(rail_dot(shown()), RailDot::None);

    feed(0, 0, ":bob!u@h PRIVMSG #mix :hej alle");
    EXPECT_EQ(rail_dot(shown()), RailDot::Unread);
    EXPECT_EQ(mention_badge(shown().conversations[2]), "");

    feed(0, 0, ":bob!u@h PRIVMSG #mix :anna, er du der?");
    feed(0, 0, ":bob!u@h PRIVMSG #mix :ANNA!");
    // A mention outranks plain unread on the rail. The nick is matched in any case, so "ANNA!"
    // counts too: three messages are unread and two of them are mentions.
    EXPECT_EQ(rail_dot(shown()), RailDot::Mention);
    const auto sections = side_sections(shown());
    EXPECT_EQ(sections[0].entries,
              (std::vector<SideEntry>{{1, "#   danmark", false}, {2, "#   mix   (3)", true, "2"}}));
    EXPECT_EQ(tab_label(shown().conversations[2]), "#mix  (3)");
    EXPECT_EQ(mention_badge(shown().conversations[2]), "2");

    // Selecting the conversation clears both counts, so the dot and the badge go together.
    select_conversation(window, 2);
    EXPECT_EQ(rail_dot(shown()), RailDot::None);
    EXPECT_EQ(mention_badge(shown().conversations[2]), "");
}

}  // namespace
