// What the conversation view shows, decided without the toolkit.

#include "ui/conversation_view.hpp"

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace snakko::ui {

// Has to be in snakko::ui, where GoogleTest's lookup by argument type finds it. A heading row has
// no member index worth printing, so the two kinds are told apart first.
void PrintTo(const MemberRow& row, std::ostream* os) {
    if (row.heading())
        *os << "heading " << group_heading(row.group);
    else
        *os << "member " << row.member << " in " << group_heading(row.group);
}


namespace {

using test::WindowFixture;
using ConversationView = WindowFixture;
using Lines = std::vector<std::string>;

// Keeps one end of the queues; the other is destroyed with the temporary, so no task stands behind
// the connection. That is enough for functions that only read its state.
chat::ChatConnection connection(net::ConnectionTarget target, std::string nick) {
    return chat::ChatConnection(std::move(target), std::move(nick), net::make_queues().first);
}

// A row list as texts: headings by their text, members by their stored text.
Lines row_texts(const std::vector<std::string>& members) {
    Lines out;
    // A row holds an index and no text, so the names must be looked up in the very list the rows
    // were made from.
    for (const MemberRow& row : member_rows(members))
        out.push_back(row.heading() ? std::string(group_heading(row.group)) : members[row.member]);
    return out;
}

TEST(ConversationViewLogic, MembersAreGroupedUnderHeadingsOfNonEmptyGroupsOnly) {
    struct Case {
        const char* what;
        Lines members;
        Lines rows;
    };
    // ~, & and @ count as operators, % and + as voiced, and everything else, even an empty name,
    // as ordinary. Inside a group the order of the list is kept and not sorted by rank, and an
    // empty list gives no headings at all.
    const Case cases[] = {
        {"one of each", {"@anna", "+bo", "carl"}, {"@  OP", "@anna", "+  VOICE", "+bo", "BRUGERE", "carl"}},
        {"no voiced members", {"@anna", "carl"}, {"@  OP", "@anna", "BRUGERE", "carl"}},
        {"only ordinary members", {"bo", "carl"}, {"BRUGERE", "bo", "carl"}},
        {"nobody", {}, {}},
        {"every prefix", {"~zed", "&x", "%h", "+v", "@o", "plain", ""},
         {"@  OP", "~zed", "&x", "@o", "+  VOICE", "%h", "+v", "BRUGERE", "plain", ""}},
        // A JOIN appends without sorting; the groups still collect by prefix.
        {"list order inside a group", {"@b", "c", "@a", "+d"}, {"@  OP", "@b", "@a", "+  VOICE", "+d", "BRUGERE", "c"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(row_texts(k.members), k.rows);
    }
    const std::vector<std::string> members{"@anna", "+bo", "carl"};
    // The rows are heading, @anna, heading, +bo, heading, carl: row 1 points at member 0, and row
    // 4 is a heading marked with NO_MEMBER. The extra parentheses keep the macro from splitting
    // its arguments at the comma inside the braces.
    EXPECT_EQ(member_rows(members)[1], (MemberRow{MemberGroup::Operators, 0}));
    EXPECT_EQ(member_rows(members)[4], (MemberRow{MemberGroup::Others, MemberRow::NO_MEMBER}));
}

// The index is a cache of one conversation's member list. These steps check that update rebuilds
// it when the list has changed, and that names asked for in between are still answered from the
// list as it is now.
TEST_F(ConversationView, MemberIndexFollowsTheListAndNamesSendersWithTheirPrefix) {
    start_main_in_danmark();
    feed(0, 0, ":snakko 353 anna = #danmark :@anna +bo carl Q");
    feed(0, 0, ":snakko 366 anna #danmark :End");
    MemberIndex index;
    index.update(selected());
    // Four members and three headings. Q has no prefix and falls under the ordinary members.
    EXPECT_EQ(index.rows().size(), 7u);
    EXPECT_EQ(index.display_name(selected(), "anna"), "@anna");
    EXPECT_EQ(index.display_name(selected(), "bo"), "+bo");
    EXPECT_EQ(index.display_name(selected(), "Bo"), "Bo");  // exact, not case-folded
    EXPECT_EQ(index.display_name(selected(), "dora"), "dora");

    // A change through the chat model is seen at the next update.
    feed(0, 0, ":dora!d@h JOIN #danmark");
    feed(0, 0, ":snakko MODE #danmark +o dora");
    feed(0, 0, ":snakko 353 anna = #danmark :@anna @dora +bo carl Q");
    feed(0, 0, ":snakko 366 anna #danmark :End");
    EXPECT_EQ(index.display_name(selected(), "dora"), "@dora");  // not yet rebuilt: scans
    index.update(selected());
    EXPECT_EQ(index.display_name(selected(), "dora"), "@dora");
    // dora joins the operators, whose heading is already there, so only one row is added.
    EXPECT_EQ(index.rows().size(), 8u);

    // Another conversation, and a list never announced by the chat model, are
    // never answered from the old index.
    chat::Conversation other;
    other.members = {"+anna"};
    EXPECT_EQ(index.display_name(other, "anna"), "+anna");
    index.update(other);
    // One heading and +anna; nothing is left of the eight rows of the conversation before.
    EXPECT_EQ(index.rows().size(), 2u);
    // Changes the vector directly, without the chat model. update must notice it all the same: @x
    // brings a row and a heading of its own, which makes four.
    other.members.push_back("@x");
    index.update(other);
    EXPECT_EQ(index.rows().size(), 4u);
}

// A stored height is valid for one line, its place, whether it continues a run, and the width,
// view and scale given to prepare. prepare has to be called again after each change of the log,
// before heights are read or stored.
TEST(ConversationViewLogic, LineHeightsHoldForTheLineAsMeasured) {
    std::deque<chat::ChatLine> lines{{"12:00", "bob", "a"}, {"12:00", "bob", "b"}, {"12:01", "", "c"}};
    LineHeights heights;
    heights.prepare(lines, 300, false, 1);
    for (std::size_t i = 0; i < lines.size(); ++i)
        heights.store(i, lines[i], i == 1, 10.0f + static_cast<float>(i));
    EXPECT_EQ(heights.height(1, lines[1], true), 11.0f);
    EXPECT_EQ(heights.height(1, lines[1], false), std::nullopt);  // no longer continues a run
    // Place 3 is past the three lines of the log, so there is no height to give even for a line
    // that has one elsewhere.
    EXPECT_EQ(heights.height(3, lines[1], true), std::nullopt);

    // The log dropped its first line and took a new one: the others keep
    // their heights at their new places.
    lines.pop_front();
    lines.push_back({"12:02", "bob", "d"});
    heights.prepare(lines, 300, false, 1);
    // "b" was measured as 11 at place 1 and is now at place 0; "c" moves from 2 to 1 with its 12.
    // The new line at the end has not been measured yet.
    EXPECT_EQ(heights.height(0, lines[0], true), 11.0f);
    EXPECT_EQ(heights.height(1, lines[1], false), 12.0f);
    EXPECT_EQ(heights.height(2, lines[2], false), std::nullopt);

    struct Change {
        const char* what;
        float width;
        bool irc_view;
        float scale;
    };
    // Each row changes exactly one of the three values from the base of 300, false and 1, so a
    // failure names the value that was overlooked.
    const Change changes[] = {{"width", 299, false, 1}, {"view", 300, true, 1}, {"scale", 300, false, 2}};
    for (const Change& k : changes) {
        SCOPED_TRACE(k.what);
        // Back to the base first, since the case before left other values behind. Then a height is
        // stored, so that there is something to lose.
        heights.prepare(lines, 300, false, 1);
        heights.store(0, lines[0], true, 11);
        heights.prepare(lines, k.width, k.irc_view, k.scale);
        EXPECT_EQ(heights.height(0, lines[0], true), std::nullopt);
    }

    // Other lines at the same places (a cleared log filled again) are new.
    heights.prepare(lines, 300, false, 1);
    heights.store(0, lines[0], true, 11);
    // One line now stands where there were three. Place 0 exists as before, so the old 11 would be
    // returned if only the place were compared.
    lines = {{"13:00", "eva", "ny"}};
    heights.prepare(lines, 300, false, 1);
    EXPECT_EQ(heights.height(0, lines[0], true), std::nullopt);
}

TEST(ConversationViewLogic, ContinuationNeedsTheSameSenderAndTime) {
    struct Case {
        const char* what;
        chat::ChatLine previous;
        chat::ChatLine line;
        bool continues;
    };
    // An empty sender marks a system line and never continues a run, not even when two of them
    // agree in sender and time. Names are compared exactly, so alice and Alice are two senders
    // here.
    const Case cases[] = {
        {"same sender, same minute", {"12:00", "alice", "a"}, {"12:00", "alice", "b"}, true},
        {"a minute later", {"12:00", "alice", "a"}, {"12:01", "alice", "c"}, false},
        {"another sender", {"12:00", "alice", "a"}, {"12:00", "bob", "b"}, false},
        {"sender in another case", {"12:00", "alice", "a"}, {"12:00", "Alice", "b"}, false},
        {"after a system line", {"12:00", "", "*** bob kom ind"}, {"12:00", "alice", "b"}, false},
        {"a system line itself", {"12:00", "", "x"}, {"12:00", "", "y"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(continues_run(k.previous, k.line), k.continues);
    }
}

// A shown line as its runs: "text" (tone part, b for bold, l for a link;
// a gap as "shown=>copied").
std::vector<std::string> runs_of(const ShownLine& line) {
    // Both tables are indexed by the numeric value of the enum, so their order must follow its
    // declaration. A new enumerator needs an entry here, or the lookup reads past the end.
    static const char* const TONES[] = {"text", "muted", "error", "sender", "link"};
    static const char* const PARTS[] = {"label", "name", "time", "body", "hidden"};
    std::vector<std::string> out;
    for (const ShownRun& run : line.runs) {
        std::string r = "\"" + std::string(line.run_text(run));
        if (run.replaced)
            r += "=>" + std::string(run.copied_as);
        r += "\" " + std::string(TONES[static_cast<int>(run.tone)]) + " " + PARTS[static_cast<int>(run.part)];
        if (run.bold)
            r += " b";
        // A negative link means none, as 0 is already the first link of the line.
        if (run.link >= 0)
            r += " l" + std::to_string(run.link);
        out.push_back(r);
    }
    return out;
}

// Covers the two shapes of a line: a single row of labels, used in the IRC view and for system
// lines in both views, and a message row with name, time and body in the social view. A
// continuation keeps only the body.
TEST(ConversationViewLogic, ShownLinesHaveTimeSenderAndTextAsEachViewDrawsThem) {
    struct Case {
        const char* what;
        chat::ChatLine line;
        bool irc_view;
        bool continuation;
        std::vector<std::string> runs;
    };
    // The gap after the time is two blanks on screen but one when copied. In a message row the
    // hidden runs show nothing and copy as line breaks, which keeps name, time and body apart. "!
    // " means an error only without a sender, so bob's "!vote" stays plain text. A full stop after
    // an address is not part of the link.
    const Case cases[] = {
        {"message", {"12:34", "bob", "hi"}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"<bob> \" sender label", "\"hi\" text label"}},
        {"system line", {"12:34", "", "*** bob kom ind i #mix."}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"*** bob kom ind i #mix.\" muted label"}},
        {"error line", {"09:05", "", "! Forkert adgangskode."}, false, false,
         {"\"[09:05]\" muted label", "\"  => \" muted label", "\"! Forkert adgangskode.\" error label"}},
        {"a user's bot command is no error", {"12:34", "bob", "!vote ja"}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"<bob> \" sender label", "\"!vote ja\" text label"}},
        {"empty message", {"12:34", "bob", ""}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"<bob> \" sender label", "\"\" text label"}},
        {"message row", {"12:34", "bob", "hej"}, false, false,
         {"\"@bob\" sender name", "\"=>\n\" muted hidden", "\"12:34\" muted time", "\"=>\n\" muted hidden",
          "\"hej\" text body"}},
        {"continuation", {"12:34", "bob", "igen"}, false, true, {"\"igen\" text body"}},
        {"links", {"12:34", "bob", "se https://dr.dk og www.tv2.dk."}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"<bob> \" sender label", "\"se \" text label",
          "\"https://dr.dk\" link label l0", "\" og \" text label", "\"www.tv2.dk\" link label l1",
          "\".\" text label"}},
        {"a link in a system line", {"12:34", "", "*** emnet: https://x.dk"}, true, false,
         {"\"[12:34]\" muted label", "\"  => \" muted label", "\"*** emnet: \" muted label",
          "\"https://x.dk\" link label l0"}},
        {"a mention: the nick in bold, also in an address it stays the address", 
         {"12:34", "bob", "Anna: se https://anna.dk anna", true}, false, true,
         {"\"Anna\" text body b", "\": se \" text body", "\"https://anna.dk\" link body l0", "\" \" text body",
          "\"anna\" text body b"}},
        {"no bold without a mention", {"12:34", "bob", "anna", false}, false, true, {"\"anna\" text body"}},
    };
    // One object serves all cases on purpose: shown_line must replace what the case before left in
    // it, or old runs would turn up in the next comparison.
    ShownLine shown;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LineLook look;
        look.irc_view = k.irc_view;
        look.continuation = k.continuation;
        // Used by the message row only. The IRC view writes <bob> from the sender of the line,
        // without the prefix.
        look.name = "@bob";
        look.own_nick = "anna";
        shown_line(k.line, look, shown);
        EXPECT_EQ(runs_of(shown), k.runs);
        EXPECT_EQ(shown.mention, k.line.mention);
        // The runs cover the text without gaps, in order.
        std::uint32_t at = 0;
        for (const ShownRun& run : shown.runs) {
            // Ends are exclusive and count bytes. For "hi" from bob the runs are 0 to 7, 7 to 9, 9
            // to 15 and 15 to 17, which is the size of the text.
            EXPECT_EQ(run.begin, at);
            at = run.end;
        }
        EXPECT_EQ(at, shown.text.size());
    }
}

// Before a conversation is opened the new connection asks for a command. After that the first
// character decides: # and & make a channel, written "i", and any other name a person, written
// "til". open_conversation only returns the place, so the test selects it itself.
TEST(ConversationViewLogic, PlaceholderNamesTheConversation) {
    chat::ChatConnection c = connection(net::Local{}, "anna");
    EXPECT_EQ(input_placeholder(c), "Skriv en kommando \u2026");
    c.selected = chat::open_conversation(c, "#mix");
    EXPECT_EQ(input_placeholder(c), "Skriv i #mix \u2026");
    c.selected = chat::open_conversation(c, "&lokal");
    EXPECT_EQ(input_placeholder(c), "Skriv i &lokal \u2026");
    c.selected = chat::open_conversation(c, "bob");
    EXPECT_EQ(input_placeholder(c), "Skriv til bob \u2026");
}

// Three conditions must hold together: the social view, one of the program's own servers, and the
// channel name in exactly this spelling. The last four rows each break one of them.
TEST(ConversationViewLogic, WelcomeOnlyInTheHouseChannelOfTheMainKindInTheSocialView) {
    struct Case {
        const char* what;
        net::ConnectionTarget target;
        std::string channel;
        bool irc_view;
        bool shown;
    };
    const Case cases[] = {
        {"local server", net::Local{}, "#danmark", false, true},
        {"shared server", net::Shared{}, "#danmark", false, true},
        {"IRC view", net::Local{}, "#danmark", true, false},
        {"other letter case", net::Local{}, "#Danmark", false, false},
        {"other channel", net::Shared{}, "#mix", false, false},
        {"IRC network", net::Irc{"irc.example.net", 6697}, "#danmark", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        chat::ChatConnection c = connection(k.target, "anna");
        c.selected = chat::open_conversation(c, k.channel);
        EXPECT_EQ(shows_welcome(k.irc_view, c), k.shown);
    }
    EXPECT_EQ(welcome_note(net::Local{}), "Her mødes alle på den lokale server.");
    const std::string host = shared_server_host();
    EXPECT_FALSE(host.empty());
    // Putting the address together again shows that the host is everything between the scheme and
    // the path, with nothing lost or left over.
    EXPECT_EQ(std::string(net::SHARED_SERVER_URL), "wss://" + host + "/chat");
    EXPECT_EQ(welcome_note(net::Shared{}), "Du er på " + host + " \u00b7 Alle i kanalen kan læse med.");
}

TEST(ConversationViewLogic, QIsTheServiceOnlyOnThisProgramsServers) {
    struct Case {
        const char* what;
        net::ConnectionTarget target;
        std::string member;
        std::string command;  // empty: the row does nothing
        bool menu;
    };
    // An empty command makes the row do nothing. That goes for oneself, in any letter case and on
    // any network, and for Q on the program's own servers, with or without a prefix. Lower-case q
    // is an ordinary user even there.
    const Case cases[] = {
        {"operator", net::Local{}, "@anna", "/query anna", true},
        {"voiced", net::Local{}, "+bo", "/query bo", true},
        {"Q on the local server", net::Local{}, "@Q", "", false},
        {"Q on the shared server", net::Shared{}, "Q", "", false},
        {"a user called Q elsewhere", net::Irc{"irc.example.net", 6697}, "Q", "/query Q", true},
        {"lower-case q", net::Local{}, "q", "/query q", true},
        {"oneself in another case", net::Local{}, "@NORD", "", false},
        {"oneself elsewhere", net::Irc{"irc.example.net", 6697}, "nord", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const chat::ChatConnection c = connection(k.target, "nord");
        EXPECT_EQ(member_click_command(c, k.member), k.command);
        EXPECT_EQ(offers_member_menu(c, k.member), k.menu);
        // The expected value is worked out instead of tabulated. A prefix stands in front, so
        // ends_with finds both "Q" and "@Q", and no other name in the table ends in a capital Q.
        EXPECT_EQ(is_service_q(c, chat::strip_prefixes(k.member)), q_is_service(k.target) && k.member.ends_with("Q"));
    }
}

TEST(ConversationViewLogic, PastedLineBreaksBecomeSpaces) {
    struct Case {
        std::string pasted;
        std::string field;
    };
    // Each line break becomes one blank and is not merged with the next: "\n\n" gives two. Only
    // "\r\n" counts as a single break. The Unicode separators take several bytes but also become
    // one blank, while other multibyte letters must pass through whole.
    const Case cases[] = {
        {"hej\nmed\ndig", "hej med dig"},
        {"hej\r\ndig", "hej dig"},
        {"hej\rdig", "hej dig"},
        {"hej\n\ndig", "hej  dig"},
        {"a\tb", "a b"},
        {"ende\n", "ende "},
        {"linje\u2028skift\u2029afsnit\u0085næste", "linje skift afsnit næste"},
        {"blåbærgrød", "blåbærgrød"},
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pasted);
        EXPECT_EQ(paste_as_one_line(k.pasted), k.field);
    }
}

// A cut must never fall inside a character: the emoji takes four bytes but counts as one. Asking
// for more than there is returns the whole text.
TEST(ConversationViewLogic, FirstCharsCountsCharactersNotBytes) {
    EXPECT_EQ(first_chars("æøå", 2), "æø");
    EXPECT_EQ(first_chars("abc", 5), "abc");
    EXPECT_EQ(first_chars("a😀b", 2), "a😀");
    EXPECT_EQ(first_chars("abc", 0), "");
    const std::string long_text(600, 'x');
    // size() counts bytes, which equals characters here only because the text is plain ASCII. 600
    // are cut to the input limit of 480.
    EXPECT_EQ(first_chars(long_text, MAX_INPUT_CHARS).size(), 480u);
}

}  // namespace
}  // namespace snakko::ui
