// Mentions of the own nick, the request for the user's attention and the
// reading position that places the new-lines mark.

#include "harness.hpp"

#include <optional>
#include <ostream>

namespace snakko::chat {

// GoogleTest finds this by argument-dependent lookup, which does not look into unnamed namespaces,
// so it has to stay outside the one below. The end is exclusive: [0, 4) covers "Anna" in "Anna:
// hej".
void PrintTo(const TextRange& r, std::ostream* os) { *os << "[" << r.begin << ", " << r.end << ")"; }

namespace {

using testing::Harness;
using Ranges = std::vector<TextRange>;

TEST(Mentions, TheNickIsFoundAsAWordOfItsOwn) {
    struct Case {
        std::string nick;
        std::string text;
        Ranges found;
    };
    // Ranges are byte offsets, not letters. In the row with the ellipsis the first nick fills 0 to
    // 4, the sign takes three bytes and the space one, so the next starts at 8; the emoji takes
    // four, which puts the third at 17. An empty nick finds nothing, though an empty string is
    // contained in every text.
    const Case cases[] = {
        {"anna", "Anna: hej", {{0, 4}}},
        {"anna", "hej anna!", {{4, 8}}},
        {"anna", "hannah", {}},
        {"anna", "annabel og annas", {}},
        {"anna", "ANNA, anna og Anna.", {{0, 4}, {6, 10}, {14, 18}}},
        {"anna", "@anna (anna) \"anna\" anna's", {{1, 5}, {7, 11}, {14, 18}, {20, 24}}},
        // Letters of any script go on with a word; other signs end it.
        {"anna", "annaæ æanna anna\u00e9", {}},
        {"anna", "anna\u2026 anna\U0001F600 anna\u00a0", {{0, 4}, {8, 12}, {17, 21}}},
        // The nick characters of IRC go on with a nick: these are other nicks.
        {"anna", "anna_ anna- [anna] anna\\ anna^ anna` {anna} anna|", {}},
        {"anna", "anna2 2anna", {}},
        // Nicks made of those characters are found whole.
        {"[bo]", "hej [bo]!", {{4, 8}}},
        {"[bo]", "[BO] og [bo]x", {{0, 4}}},
        {"bo\\^", "bo\\^ er her", {{0, 4}}},
        {"a_b-c", "x a_b-c.", {{2, 7}}},
        {"_", "_ __ a_", {{0, 1}}},
        // Only A to Z fold, as for nicks; the IRC mapping of [ ] \ ^ does not.
        {"[bo]", "{bo}", {}},
        {"anna", "", {}},
        {"", "anna", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nick + " in \"" + k.text + "\"");
        const TextRanges found = find_mentions(k.text, k.nick);
        EXPECT_EQ(Ranges(found.begin(), found.end()), k.found);
        // The yes-or-no question must agree with the search for ranges, so every row checks both.
        EXPECT_EQ(mentions_nick(k.text, k.nick), !k.found.empty());
    }
}

// Unread and attention are separate: a message read on arrival counts nowhere but still asks for
// attention. A private message does so without naming us, and then is no mention. Own lines,
// recognised in any case, and system lines do neither.
TEST(Mentions, MessagesOfOthersThatNameUsAreMarkedCountedAndAskForAttention) {
    struct Case {
        const char* what;
        std::string conversation;
        std::string sender;
        std::string text;
        bool selected;
        // The mark on the line itself, set even when the line is read at once.
        bool mention;
        std::size_t unread;
        // Counts unread mentions only, so it is 0 for the selected conversation although the line
        // is marked.
        std::size_t mentions;
        bool attention;
    };
    const Case cases[] = {
        {"named in a channel", "#mix", "bob", "hej nord", false, true, 1, 1, true},
        {"named while reading", "#mix", "bob", "Nord: se her", true, true, 0, 0, true},
        {"another word", "#mix", "bob", "hej nordmand", false, false, 1, 0, false},
        {"own line", "#mix", "nord", "jeg er nord", false, false, 1, 0, false},
        {"own line in another case", "#mix", "NORD", "nord her", false, false, 1, 0, false},
        {"system line", "#mix", "", "*** nord kom ind i #mix.", false, false, 0, 0, false},
        {"an action naming us", "#mix", "bob", "\x01" "ACTION vinker til nord\x01", false, true, 1, 1, true},
        {"private message", "bob", "bob", "hej", false, false, 1, 0, true},
        {"private message while reading it", "bob", "bob", "hej", true, false, 0, 0, true},
        {"own private message", "bob", "nord", "hej bob", false, false, 1, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h;
        const std::size_t index = open_conversation(h.c, k.conversation);
        // Selected before the message is stored, because selecting afterwards would clear the
        // counts being checked.
        if (k.selected)
            select_conversation(h.c, index);
        add_message(h.c, k.conversation, k.sender, k.text);
        const Conversation& conversation = h.conv(k.conversation);
        EXPECT_EQ(conversation.lines.back().mention, k.mention);
        EXPECT_EQ(conversation.unread, k.unread);
        EXPECT_EQ(conversation.mentions, k.mentions);
        EXPECT_EQ(h.c.attention, k.attention);
    }
}

TEST(Mentions, ServerLinesCarryThemAndSelectingReadsThem) {
    Harness h;
    h.register_and_join("#mix", {"nord", "bob"});
    // Leaves #mix, so that the messages fed below stay unread.
    select_conversation(h.c, 0);
    // Clears what the setup may have raised, so the next check sees only the two lines fed after
    // it.
    h.c.attention = false;
    h.feed({":bob!b@h PRIVMSG #mix :nord, kommer du?", ":bob!b@h PRIVMSG #mix :og du?"});
    EXPECT_EQ(h.conv("#mix").unread, 2u);
    // Two messages arrived but only the first holds the nick.
    EXPECT_EQ(h.conv("#mix").mentions, 1u);
    // Reads the flag and clears it in one step, which makes the later check on eva's message
    // independent of this one.
    EXPECT_TRUE(std::exchange(h.c.attention, false));

    // A nick change counts from then on; the lines keep what they were.
    h.feed({":nord!u@h NICK :sydpol", ":bob!b@h PRIVMSG #mix :nord?", ":bob!b@h PRIVMSG #mix :sydpol!"});
    // Counted from the end, because the join left lines at the front: 5 back is "nord, kommer
    // du?", 4 "og du?", 3 the nick change, 2 "nord?" and 1 "sydpol!".
    const auto& lines = h.conv("#mix").lines;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[lines.size() - 5].mention);
    // The old nick no longer counts, while the earlier line that held it keeps its mark.
    EXPECT_FALSE(lines[lines.size() - 2].mention);
    EXPECT_TRUE(lines[lines.size() - 1].mention);
    // One from before the nick change and one for the new nick.
    EXPECT_EQ(h.conv("#mix").mentions, 2u);

    // A private message from somebody asks for attention by itself.
    h.feed({":eva!e@h PRIVMSG sydpol :hej"});
    EXPECT_TRUE(std::exchange(h.c.attention, false));
    EXPECT_EQ(h.conv("eva").mentions, 0u);

    select_conversation(h.c, h.index_of("#mix"));
    EXPECT_EQ(h.conv("#mix").unread, 0u);
    EXPECT_EQ(h.conv("#mix").mentions, 0u);
}

// A conversation as the frames of a window see it: each step draws a frame
// (shown / looked at), then stores lines.
struct ViewStep {
    const char* what;
    // The conversation is the one drawn in the window; it can be so without being looked at, when
    // the window has lost the focus.
    bool shown;
    bool looked_at;
    // Stored after the frame, so they can affect the mark of the next step at the earliest.
    int lines_from_others;
    bool own_line;
    // Holds the number of a line, counted from 0, so a mark of 0 is a real mark and differs from
    // none.
    std::optional<std::uint64_t> mark;  // new_lines_from after the step's frame
};

// Plays the steps on one conversation, so each depends on all those before it.
void run_steps(const std::vector<ViewStep>& steps) {
    Harness h;
    select_conversation(h.c, open_conversation(h.c, "#mix"));
    for (const ViewStep& s : steps) {
        SCOPED_TRACE(s.what);
        Conversation& mix = h.conv("#mix");
        // The frame comes first and the mark is checked before any line is stored: a row tells
        // what the user sees on returning, not what the row's own lines lead to.
        note_view(mix, s.shown, s.looked_at);
        EXPECT_EQ(mix.new_lines_from, s.mark);
        for (int i = 0; i < s.lines_from_others; ++i)
            add_message(h.c, "#mix", "bob", "linje");
        if (s.own_line)
            add_message(h.c, "#mix", "nord", "svar");
    }
}

TEST(ReadingPosition, TheMarkSitsAtTheFirstLineThatArrivedWhileTheUserWasElsewhere) {
    run_steps({
        {"lines before the conversation was ever looked at", false, false, 2, false, std::nullopt},
        {"the first look marks nothing", true, true, 1, false, std::nullopt},
        {"lines read while looking", true, true, 0, false, std::nullopt},
        {"elsewhere", false, false, 3, false, std::nullopt},
        {"back: the mark is at the first of the three", true, true, 2, false, 3},
        {"lines while looking leave it", true, true, 0, false, 3},
        {"the window loses the focus", true, false, 1, false, 3},
        {"and gets it back: the earlier mark stays", true, true, 0, true, 3},
        {"an own line read everything", true, true, 0, false, std::nullopt},
    });
    run_steps({
        {"looked at", true, true, 0, false, std::nullopt},
        {"the window loses the focus", true, false, 2, false, std::nullopt},
        {"focus back", true, true, 0, false, 0},
        {"leaving forgets the mark", false, false, 0, false, std::nullopt},
        {"back without new lines", true, true, 0, false, std::nullopt},
    });
    // An own line sent from elsewhere counts as read, so it must not be marked as new on return.
    run_steps({
        {"looked at", true, true, 0, false, std::nullopt},
        {"elsewhere, only an own line arrives (/msg)", false, false, 0, true, std::nullopt},
        {"back: nothing is new", true, true, 0, false, std::nullopt},
    });
}

TEST(ReadingPosition, LineNumbersSurviveTheDroppedLinesAndAMerge) {
    Conversation c;
    for (int i = 0; i < 600; ++i)
        push_line(c, "bob", std::to_string(i));
    // Counts every line ever stored, also the 100 that the limit of 500 dropped.
    EXPECT_EQ(c.lines_stored, 600u);
    // 600 stored less 500 kept: the first line left is number 100, and its text says the same. A
    // mark given as a number thus stays on its line while older ones go.
    EXPECT_EQ(first_line_number(c), 100u);
    EXPECT_EQ(c.lines.front().text, "100");

    // A private conversation renamed onto another one brings its lines along.
    Harness h;
    h.register_and_join("#mix", {"nord", "bob", "eva"});
    // One line lies in each private conversation when bob takes the nick eva, so the two have to
    // become one.
    h.feed({":bob!b@h PRIVMSG nord :a", ":eva!e@h PRIVMSG nord :b", ":bob!b@h NICK :eva"});
    const Conversation& eva = h.conv("eva");
    EXPECT_EQ(eva.lines.size(), 2u);
    // The line brought along must be counted too: 2 stored less 2 kept gives 0 as the first
    // number, where a count left at 1 would be smaller than the lines held.
    EXPECT_EQ(eva.lines_stored, 2u);
    EXPECT_EQ(first_line_number(eva), 0u);
}

}  // namespace
}  // namespace snakko::chat
