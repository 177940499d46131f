// Conversations, the message log, unread counting, sending and selection.

#include "harness.hpp"

#include <regex>

namespace snakko::chat {
namespace {

using testing::Harness;
using testing::Said;
using testing::said;
using testing::names;

// Nothing is fed or typed: these are the values the other tests start from.
TEST(ChatModel, FreshConnectionHoldsOnlyStatusWithTheConnectingLine) {
    Harness h(net::Local{}, "luna");
    const ChatConnection& c = h.c;
    EXPECT_EQ(c.nick, "luna");
    ASSERT_EQ(names(c), std::vector<std::string>{"Status"});
    // The escapes are the three UTF-8 bytes of the ellipsis sign.
    EXPECT_EQ(said(c.conversations[0]), (std::vector<Said>{{"", "Forbinder til serveren \xE2\x80\xA6"}}));
    // regex_match needs the whole string to fit, so only 00:00 to 23:59 pass, without seconds or
    // spaces.
    EXPECT_TRUE(std::regex_match(c.conversations[0].lines[0].time, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")))
        << c.conversations[0].lines[0].time;
    EXPECT_EQ(c.selected, 0u);
    EXPECT_FALSE(c.account || c.pending_invite || c.nick_conflict || c.nick_to_save);
    EXPECT_FALSE(c.registered || c.disconnected || c.inactive);
    EXPECT_EQ(c.rename_attempts, 0);
    EXPECT_TRUE(h.sent().empty());
}

TEST(ChatModel, LogKeepsTheNewest500Lines) {
    // A conversation on its own is enough, since the limit is kept by push_line and not by the
    // connection.
    Conversation conversation;
    for (int i = 1; i <= 501; ++i)
        push_line(conversation, "bob", std::to_string(i));
    // 501 lines went in and one was dropped, from the front: the log runs from "2" to "501".
    ASSERT_EQ(conversation.lines.size(), MAX_LINES);
    EXPECT_EQ(conversation.lines.front().text, "2");
    EXPECT_EQ(conversation.lines.back().text, "501");
}

// Channel names on this program's own servers compare as the server keys
// them (full Unicode lower case); nicks, and every name on other networks,
// fold A to Z only.
TEST(ChatModel, FindFoldsNamesTheWayTheServerTellsThemApart) {
    struct Case {
        std::string stored, searched;
        // Differs from found_other only where a channel name holds letters outside A to Z: "#ä"
        // and "#Ä" are one channel here and two on an Irc target.
        bool found_here;   // Local and Shared
        bool found_other;  // Irc
    };
    const Case cases[] = {
        {"#danmark", "#DANMARK", true, true},
        {"#DanMark", "#danmark", true, true},
        {"#smørrebrød", "#SMØRREBRØD", true, false},
        {"#ä", "#Ä", true, false},
        {"&Øl", "&øl", true, false},
        {"#ä", "#ä", true, true},
        {"#dan", "#danmark", false, false},
        {"Æbbe", "æbbe", false, false},  // a nick, never a channel
        {"bob", "BOB", true, true},
    };
    const net::ConnectionTarget targets[] = {net::Local{}, net::Shared{}, net::Irc{"irc.example.org", 6697}};
    for (const Case& k : cases) {
        // Each row runs against all three targets, each time on a new connection, so the stored
        // name is the only conversation besides Status.
        for (const net::ConnectionTarget& target : targets) {
            SCOPED_TRACE(k.stored + " / " + k.searched + " on target " + std::to_string(target.index()));
            Harness h(target);
            const std::size_t index = open_conversation(h.c, k.stored);
            const auto found = find_conversation(h.c, k.searched);
            const bool expected = is_snakko_target(target) ? k.found_here : k.found_other;
            EXPECT_EQ(found.has_value(), expected);
            // Opening by the searched name is tried only here; where the names differ it would
            // rightly add a second conversation.
            if (expected) {
                EXPECT_EQ(*found, index);
                EXPECT_EQ(open_conversation(h.c, k.searched), index);
            }
        }
    }
}

// The returned index is a position in the list, with Status at 0. The third call finds "#Mix"
// under another case and gives 1 again instead of adding a tab.
TEST(ChatModel, OpenConversationAppendsOnceAndKeepsTheSelection) {
    Harness h;
    EXPECT_EQ(open_conversation(h.c, "#Mix"), 1u);
    EXPECT_EQ(open_conversation(h.c, "bob"), 2u);
    EXPECT_EQ(open_conversation(h.c, "#MIX"), 1u);
    EXPECT_EQ(names(h.c), (std::vector<std::string>{"Status", "#Mix", "bob"}));
    EXPECT_EQ(h.c.selected, 0u);
    // The status conversation is reached by selection only: a peer named
    // "status" gets a conversation of its own.
    EXPECT_FALSE(find_conversation(h.c, "Status"));
    // Gets a new index rather than 0, so a peer's messages cannot end up among the status lines.
    EXPECT_EQ(open_conversation(h.c, "status"), 3u);
    EXPECT_EQ(names(h.c), (std::vector<std::string>{"Status", "#Mix", "bob", "status"}));
}

// A message counts as read at once only if its conversation is selected and the window shows the
// connection; either one missing leaves it unread.
TEST(ChatModel, UnreadCountsMessagesNotInView) {
    struct Case {
        const char* what;
        bool conversation_selected;
        bool shown;
        std::string sender;
        std::size_t unread;
    };
    const Case cases[] = {
        {"selected and shown", true, true, "bob", 0},
        {"selected but connection inactive", true, false, "bob", 1},
        {"not selected", false, true, "bob", 1},
        {"system line never counts", false, false, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h;
        const std::size_t index = open_conversation(h.c, "#mix");
        if (k.conversation_selected)
            select_conversation(h.c, index);
        // Has to come before add_message, as the count is settled when the line is stored. No
        // server lines are passed; only the flag matters.
        h.feed({}, k.shown);  // process_events records whether the window shows us
        add_message(h.c, "#mix", k.sender, "hej");
        EXPECT_EQ(h.conv("#mix").unread, k.unread);
    }
}

// An action needs "\x01ACTION " in front, 8 bytes with the space, and a closing \x01, so 9 bytes
// is the shortest. Anything else, lower case included, is stored unchanged under its sender.
TEST(ChatModel, ActionsAreRenderedOnlyWhenFullyFramed) {
    struct Case {
        std::string text;
        Said stored;
    };
    const Case cases[] = {
        {"\x01" "ACTION waves\x01", {"", "* bob waves"}},
        {"\x01" "ACTION \x01", {"", "* bob "}},               // 9 bytes: an empty action
        {"\x01" "ACTION\x01", {"bob", "\x01" "ACTION\x01"}},  // 8 bytes, no space
        {"\x01" "ACTION waves", {"bob", "\x01" "ACTION waves"}},
        {"\x01" "action waves\x01", {"bob", "\x01" "action waves\x01"}},
        {"hej \x01", {"bob", "hej \x01"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Harness h;
        // Opens the conversation itself, without selecting it, which is why the message is unread
        // below.
        add_message(h.c, "bob", "bob", k.text);
        EXPECT_EQ(h.last_of("bob"), k.stored);
        // The stored line has an empty sender, like a system line, which would not count. The
        // count must therefore follow the sender passed in.
        EXPECT_EQ(h.conv("bob").unread, 1u);  // an action is still a message
    }
}

TEST(ChatModel, NotifyWritesIntoTheSelectedConversation) {
    Harness h;
    select_conversation(h.c, open_conversation(h.c, "#mix"));
    notify(h.c, "hej");
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "hej"}));
    // The zero does not show that the line was read: lines without a sender are not counted
    // anywhere.
    EXPECT_EQ(h.conv("#mix").unread, 0u);
}

// IRC allows 512 bytes with the closing CR LF, which leaves 510 for the line. CR, LF and NUL are
// refused anywhere in it, because they would end or split the line.
TEST(ChatModel, SendLineChecksLengthAndControlCharacters) {
    struct Case {
        const char* what;
        std::string line;
        bool accepted;
    };
    const std::string bad = "Linjen er for lang eller indeholder ugyldige tegn.";
    // The NUL row gives its length, 15, because a string built from the literal alone would stop
    // at the NUL and lose the "y".
    const Case cases[] = {
        {"510 bytes", std::string(510, 'a'), true},
        {"511 bytes", std::string(511, 'a'), false},
        {"CR", "PRIVMSG #a :x\ry", false},
        {"LF", "PRIVMSG #a :x\ny", false},
        {"NUL", std::string("PRIVMSG #a :x\0y", 15), false},
        {"multi-byte text at 510 bytes", std::string(170, 'a') + [] {
             // Adds 170 letters of two bytes to the 170 in front: 340 letters but 510 bytes, so
             // the row sits exactly on the limit.
             std::string s;
             for (int i = 0; i < 170; ++i)
                 s += "\xC3\xA6";  // æ
             return s;
         }(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h;
        const std::size_t before = h.c.conversations[0].lines.size();
        EXPECT_EQ(send_line(h.c, k.line), k.accepted);
        if (k.accepted) {
            // The line must arrive unchanged, not shortened or split.
            EXPECT_EQ(h.sent(), std::vector<std::string>{k.line});
            EXPECT_EQ(h.c.conversations[0].lines.size(), before);
        } else {
            EXPECT_TRUE(h.sent().empty());
            // Looks in Status because that is the selected conversation of a new harness; errors
            // go wherever the user is.
            EXPECT_EQ(h.last_of("Status"), (Said{"", bad}));
        }
    }
}

TEST(ChatModel, SendLineFailsWhenTheQueueIsFullOrTheTaskIsGone) {
    Harness h;
    select_conversation(h.c, open_conversation(h.c, "#mix"));
    // Fills the queue to the brim. Nothing may call sent() in between, since it takes the lines
    // out and makes room.
    for (std::size_t i = 0; i < net::COMMAND_CAPACITY; ++i)
        ASSERT_TRUE(send_line(h.c, "PING " + std::to_string(i)));
    EXPECT_FALSE(send_line(h.c, "PING x"));
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "Kan ikke sende til serveren."}));
    // Checks that the refused line is not among them, and also empties the queue for the second
    // half.
    EXPECT_EQ(h.sent().size(), net::COMMAND_CAPACITY);

    // The queue has room again, so the next failure can only come from the lost receiver.
    h.task.commands = net::CommandReceiver{};  // the network task has ended
    EXPECT_FALSE(send_line(h.c, "PING y"));
    // One line for each of the two failures; the accepted lines left no trace in the conversation.
    EXPECT_EQ(h.conv("#mix").lines.size(), 2u);
    EXPECT_EQ(h.last_of("#mix"), (Said{"", "Kan ikke sende til serveren."}));
}

TEST(ChatModel, MembersSortByRankThenCaseFreeName) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // "@" and "~" share the top rank, so Carl comes before Zed by name alone; below them follow
    // "&", "%", "+" and plain names. Only identical entries collapse: "@bob" and "bob" both stay.
    // Names equal but for case keep their order, so the sort has to be stable.
    const Case cases[] = {
        {{"bob", "@Carl", "+anna", "~Zed", "alice"}, {"@Carl", "~Zed", "+anna", "alice", "bob"}},
        {{"alice", "al", "Alfa"}, {"al", "Alfa", "alice"}},  // a prefix sorts first
        {{"bob", "@bob", "bob", "bob"}, {"@bob", "bob"}},    // duplicates collapse
        {{"Bob", "bob"}, {"Bob", "bob"}},                    // equal keys keep their order
        {{"bob", "Bob"}, {"bob", "Bob"}},
        {{"%h", "&a", "+v", ""}, {"&a", "%h", "+v", ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.in));
        // Sorted in place, so the row is copied.
        std::vector<std::string> members = k.in;
        sort_members(members);
        EXPECT_EQ(members, k.out);
    }
}

TEST(ChatModel, SelectionResetsUnreadAndHistoryCursor) {
    Harness h;
    add_message(h.c, "bob", "bob", "hej");
    h.c.history = {"a", "b"};
    // Set by hand to a value other than 0, or the reset below could not be seen.
    h.c.history_cursor = 2;
    select_conversation(h.c, 1);
    EXPECT_EQ(h.c.selected, 1u);
    EXPECT_EQ(h.conv("bob").unread, 0u);
    EXPECT_EQ(h.c.history_cursor, 0u);
}

// The selection is an index, so removing a tab at or before it must move it down by one, or it
// would point at the next conversation or past the end.
TEST(ChatModel, RemovalKeepsTheSelectionOnAValidConversation) {
    struct Case {
        std::size_t selected, removed;
        std::size_t selected_after;
        std::string selected_name;
    };
    // Conversations: Status, #a, #b, #c.
    const Case cases[] = {
        {3, 2, 2, "#c"},  // the same conversation, one place earlier
        {2, 2, 1, "#a"},  // the removed one was shown: the one before it
        {1, 2, 1, "#a"},  // before the removed index: unchanged
        {1, 1, 0, "Status"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << k.selected << ", removed " << k.removed);
        Harness h;
        for (const char* name : {"#a", "#b", "#c"})
            add_message(h.c, name, "bob", "hej");
        select_conversation(h.c, k.selected);
        // The second round comes after the selection and leaves unread messages in the other tabs,
        // so a tab selected by the removal has something to reset.
        for (const char* name : {"#a", "#b", "#c"})
            add_message(h.c, name, "bob", "igen");
        // Set after select_conversation, which would clear it.
        h.c.history_cursor = 1;
        remove_conversation(h.c, k.removed);
        EXPECT_EQ(h.c.conversations.size(), 3u);
        EXPECT_EQ(h.c.selected, k.selected_after);
        EXPECT_EQ(h.selected_name(), k.selected_name);
        // Holds when the removal moved the selection. With #a selected and #b removed nothing
        // moves, and the row makes no claim about the counters.
        if (k.selected >= k.removed) {
            EXPECT_EQ(h.selected().unread, 0u);
            EXPECT_EQ(h.c.history_cursor, 0u);
        }
    }
}

TEST(ChatModel, StatusIsNeverRemoved) {
    Harness h;
    // Index 0 is ignored without an error, so the list cannot become empty and `selected` always
    // has a conversation to point at.
    remove_conversation(h.c, 0);
    EXPECT_EQ(names(h.c), std::vector<std::string>{"Status"});
}

}  // namespace
}  // namespace snakko::chat
