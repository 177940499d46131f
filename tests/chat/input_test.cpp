// Typed lines: the slash commands, plain text, the account command, history
// browsing and nick completion.

#include "harness.hpp"

namespace snakko::chat {
namespace {

using testing::Harness;
using testing::Said;
using testing::said;
using testing::names;
using Lines = std::vector<std::string>;

// Expected for a missing argument, the wrong kind of conversation and an unknown name alike: "/op"
// without a nick, "/op bob" in anna and "/frobnicate" all end in this text. /msg differs, with a
// usage line of its own.
const std::string UNKNOWN = "Ukendt eller ufuldstændig kommando. Skriv /help.";

// A registered "nord" on the local server, in #mix (with bob) and in a
// private conversation with anna. `in` picks the selected conversation.
Harness prepared(std::string_view in, net::ConnectionTarget target = net::Local{}) {
    // The order below fixes the tab order that the tests rely on: Status, #mix, anna. Selecting
    // comes last, because index_of needs the tab to exist and opening a conversation leaves the
    // selection where it was.
    Harness h(std::move(target), "nord");
    h.register_and_join("#mix", {"@nord", "bob"});
    open_conversation(h.c, "anna");
    select_conversation(h.c, h.index_of(in));
    return h;
}

// Rows may stop after `sent`, as the last two members have defaults. A row without them is still
// strict: the selection must stay and no line may be added.
struct CommandCase {
    std::string in;    // selected conversation
    std::string line;  // typed
    Lines sent;
    // Compared with the last line only, sender first; an empty sender is a line from the program
    // itself, "nord" an echoed message.
    std::optional<Said> shown = std::nullopt;  // new last line of the selected conversation, if any
    std::string selected_after = "";           // empty: unchanged
};


// Each row gets a harness of its own, so rows can be added or reordered without affecting each
// other.
TEST(ChatInput, CommandTable) {
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
    // unsplit, the A and C of ACTION would become part of the escape.
    const std::string action = "\x01" "ACTION vinker\x01";
    // The rows pin how arguments are cut. /nick takes the first word and drops the rest, while
    // /kick ends the nick at one space and passes on what remains untouched: "bob  spam  igen"
    // gives the reason " spam  igen", with its leading space. Plain text is trimmed at both ends.
    // Command names ignore case, and /JOIN #MIX sends nothing because #mix is already joined.
    const CommandCase cases[] = {
        {"Status", "   ", {}},
        {"Status", "hej", {}, Said{"", "Vælg en kanal eller skriv /join #kanal."}},
        {"Status", "/join #Ny", {"JOIN #Ny"}},
        {"Status", "/J #ny nøgle", {"JOIN #ny nøgle"}},
        {"Status", "/join #a,#b", {"JOIN #a,#b"}},
        {"Status", "/JOIN #MIX", {}, std::nullopt, "#mix"},
        {"Status", "/join mix", {}, Said{"", UNKNOWN}},
        {"Status", "/join", {}, Said{"", UNKNOWN}},
        {"Status", "/me vinker", {}, Said{"", UNKNOWN}},
        {"anna", "/me vinker", {"PRIVMSG anna :" + action}, Said{"", "* nord vinker"}},
        {"#mix", "/me vinker", {"PRIVMSG #mix :" + action}, Said{"", "* nord vinker"}},
        {"Status", "/msg Q hjælp mig", {"PRIVMSG Q :hjælp mig"}, std::nullopt, "Q"},
        {"#mix", "/msg bob", {}, Said{"", "Brug /msg nick besked."}},
        {"#mix", "/msg", {}, Said{"", "Brug /msg nick besked."}},
        {"#mix", "/msg a:b hej", {}, Said{"", "Brug /msg nick besked."}},
        {"#mix", "/msg a,b hej", {}, Said{"", "Brug /msg nick besked."}},
        {"Status", "/query Luna", {}, std::nullopt, "Luna"},
        {"Status", "/query ANNA", {}, std::nullopt, "anna"},
        {"Status", "/query #mix", {}, Said{"", UNKNOWN}},
        {"Status", "/query", {}, Said{"", UNKNOWN}},
        {"#mix", "/list", {"LIST"}, std::nullopt, "Status"},
        {"#mix", "/nick luna", {"NICK luna"}},
        {"#mix", "/nick luna sol", {"NICK luna"}},
        {"#mix", "/nick", {}, Said{"", UNKNOWN}},
        {"#mix", "/nick    ", {}, Said{"", UNKNOWN}},
        {"#mix", "/WHOIS bob", {"WHOIS bob"}},
        {"#mix", "/topic Fredagsmix kl. 20", {"TOPIC #mix :Fredagsmix kl. 20"}},
        {"#mix", "/topic", {"TOPIC #mix"}},
        {"anna", "/topic x", {}, Said{"", UNKNOWN}},
        {"#mix", "/op bob", {"MODE #mix +o bob"}},
        {"#mix", "/deop bob", {"MODE #mix -o bob"}},
        {"#mix", "/voice bob", {"MODE #mix +v bob"}},
        {"#mix", "/devoice bob", {"MODE #mix -v bob"}},
        {"#mix", "/op", {}, Said{"", UNKNOWN}},
        {"anna", "/op bob", {}, Said{"", UNKNOWN}},
        {"#mix", "/kick bob", {"KICK #mix bob :"}},
        {"#mix", "/kick bob  spam  igen", {"KICK #mix bob : spam  igen"}},
        {"anna", "/kick bob", {}, Said{"", UNKNOWN}},
        {"#mix", "/invite Q", {"INVITE Q #mix"}},
        {"#mix", "/invite", {}, Said{"", UNKNOWN}},
        {"Status", "/invite Q", {}, Said{"", UNKNOWN}},
        {"#mix", "/quit", {"QUIT :Vi ses"}},
        {"#mix", "/help", {}, Said{"", std::string(HELP_TEXT)}},
        {"#mix", "/frobnicate", {}, Said{"", UNKNOWN}},
        {"#mix", "  hej med jer  ", {"PRIVMSG #mix :hej med jer"}, Said{"nord", "hej med jer"}},
        {"anna", "join #x", {"PRIVMSG anna :join #x"}, Said{"nord", "join #x"}},
    };
    for (const CommandCase& k : cases) {
        SCOPED_TRACE(k.in + ": " + k.line);
        Harness h = prepared(k.in);
        // Taken after the setup, so that the join line already in #mix is not counted as output of
        // the command.
        const std::size_t before = h.selected().lines.size();
        const std::string before_name = h.selected_name();
        execute_input(h.c, k.line);
        // The whole list is compared, so an extra line to the server fails the row as well as a
        // missing one.
        EXPECT_EQ(h.sent(), k.sent);
        EXPECT_EQ(h.selected_name(), k.selected_after.empty() ? before_name : k.selected_after);
        if (k.shown) {
            // An assertion that ends the test, since back() on an empty vector is undefined.
            ASSERT_FALSE(h.selected().lines.empty());
            EXPECT_EQ(said(h.selected()).back(), *k.shown);
        } else if (k.selected_after.empty()) {
            // Skipped when the row names a new selection: `before` was then counted in another
            // conversation. "/JOIN #MIX" typed in Status ends in #mix, which has its own number of
            // lines.
            EXPECT_EQ(h.selected().lines.size(), before);
        }
    }
}

TEST(ChatInput, HelpTextIsTheDocumentedLine) {
    // size() counts bytes, not letters, so the æ in "vært" adds two in UTF-8.
    EXPECT_EQ(HELP_TEXT.size(), 230u);
    // Cut in the middle of a word on purpose of the count: 12 bytes of "/join #kanal", three
    // spaces and "/pa" make 18, which pins the width of the gap.
    EXPECT_EQ(HELP_TEXT.substr(0, 18), "/join #kanal   /pa");
    EXPECT_NE(HELP_TEXT.find("/server vært:6697   /quit"), std::string_view::npos);
}

// Starts in #mix with no tab for Q, so the one command has to open the tab, select it and store
// the line.
TEST(ChatInput, MessageToQIsStoredAsOwnLineInItsConversation) {
    Harness h = prepared("#mix");
    execute_input(h.c, "/msg Q REGISTER #mix");
    EXPECT_EQ(h.sent(), Lines{"PRIVMSG Q :REGISTER #mix"});
    EXPECT_EQ(h.selected_name(), "Q");
    EXPECT_EQ(said(h.selected()), (std::vector<Said>{{"nord", "REGISTER #mix"}}));
    // Own lines also count as unread in a tab that is not selected, so zero here depends on Q
    // being selected.
    EXPECT_EQ(h.selected().unread, 0u);
}

// Two limits are at work. Local and Shared accept at most 440 bytes of text, whatever the line
// around it; an Irc target is bound only by the 510 bytes of the whole line, so 497 bytes of text
// fail there with 14 + 497 = 511.
TEST(ChatInput, MessageLengthLimitDependsOnTheServer) {
    struct Case {
        net::ConnectionTarget target;
        std::size_t bytes;
        bool sent;
    };
    const net::ConnectionTarget irc = net::Irc{"irc.example.org", 6697};
    const Case cases[] = {
        {net::Local{}, 440, true},
        {net::Local{}, 441, false},
        {net::Shared{}, 441, false},
        {irc, 441, true},
        {irc, 496, true},  // "PRIVMSG #mix :" + 496 = 510 bytes
        {irc, 497, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.target.index() << " " << k.bytes);
        Harness h = prepared("#mix", k.target);
        // One byte short, as the "y" put in front below makes up the total: 440 is one y and 439
        // x.
        const std::string text(k.bytes - 1, 'x');
        execute_input(h.c, "y" + text);
        EXPECT_EQ(h.sent().size(), k.sent ? 1u : 0u);
        if (k.sent) {
            EXPECT_EQ(said(h.selected()).back(), (Said{"nord", "y" + text}));
        } else {
            // The text shows which check refused. 441 bytes make a line of 455, well inside the
            // line limit, so on Local and Shared only the text limit can have stopped it.
            const std::string why = is_snakko_target(k.target) ? "Beskeden er for lang til Snakkonet. Del den i to."
                                                                : "Linjen er for lang eller indeholder ugyldige tegn.";
            EXPECT_EQ(said(h.selected()).back(), (Said{"", why}));
        }
    }
}

TEST(ChatInput, UnsentMessageIsNotEchoed) {
    Harness h = prepared("#mix");
    // Assigning an empty receiver drops the one the connection sends to, so the next send fails as
    // if the network task had ended.
    h.task.commands = net::CommandReceiver{};
    execute_input(h.c, "hej");
    EXPECT_EQ(said(h.selected()).back(), (Said{"", "Kan ikke sende til serveren."}));
    // A third line would be "hej" itself: a message may be stored only once it has been handed
    // over.
    EXPECT_EQ(h.selected().lines.size(), 2u);  // the join line and the failure
}

TEST(ChatInput, CloseCurrent) {
    struct Case {
        const char* what;
        bool registered;
        std::string in;
        Lines sent;
        // The full tab list in order, so a wrong tab closed or a changed order fails too.
        Lines names_after;
        std::string selected_after;
    };
    // A tab closed locally hands the selection to the one before it: #x at index 3 gives anna at
    // 2, and anna at 2 gives #mix at 1. After a PART both the tab and the selection stay.
    const Case cases[] = {
        {"joined channel: PART, the tab waits for the server", true, "#mix", {"PART #mix"},
         {"Status", "#mix", "anna", "#x"}, "#mix"},
        {"private conversation closes locally", true, "anna", {}, {"Status", "#mix", "#x"}, "#mix"},
        {"channel before registration closes locally", false, "#mix", {}, {"Status", "anna", "#x"}, "Status"},
        {"channel tab we are not in closes locally", true, "#x", {}, {"Status", "#mix", "anna"}, "anna"},
        {"status stays", true, "Status", {}, {"Status", "#mix", "anna", "#x"}, "Status"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h = prepared("#mix");
        add_message(h.c, "#x", "nord", "hej");  // a tab without membership
        // Cleared only after the join in prepared(). #mix thus still has its members, and the
        // missing registration alone must keep the PART from being sent.
        h.c.registered = k.registered;
        select_conversation(h.c, h.index_of(k.in));
        execute_input(h.c, "/part");
        EXPECT_EQ(h.sent(), k.sent);
        EXPECT_EQ(names(h.c), k.names_after);
        EXPECT_EQ(h.selected_name(), k.selected_after);
    }
}

// "/msg #x hej" leaves a #x tab although the server never put us into #x.
TEST(ChatInput, TabWithoutMembershipCanStillBeJoined) {
    // Follows one tab through three states: opened by a message, joined, and left again. Having a
    // tab must not be taken for being in the channel.
    Harness h = prepared("#mix");
    execute_input(h.c, "/msg #x hej");
    EXPECT_EQ(h.sent(), Lines{"PRIVMSG #x :hej"});
    ASSERT_EQ(h.selected_name(), "#x");
    h.feed({":srv 404 nord #x :Du er ikke i kanalen."});

    // Typed in another case than the tab. The JOIN goes out as typed, yet the server's answer must
    // land in the existing #x.
    execute_input(h.c, "/join #X");
    EXPECT_EQ(h.sent(), Lines{"JOIN #X"});
    h.feed({":nord!n@h JOIN #X", ":srv 353 nord = #X :@nord", ":srv 366 nord #X :End"});
    // Four names, not five: #X found the old tab, which also kept its first spelling.
    EXPECT_EQ(names(h.c), (Lines{"Status", "#mix", "anna", "#x"}));
    EXPECT_TRUE(is_joined(h.c, h.conv("#x")));

    // Moves away first, or the selection of #x checked below would prove nothing.
    select_conversation(h.c, 0);
    execute_input(h.c, "/join #x");  // joined now: only selects
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.selected_name(), "#x");
    execute_input(h.c, "/part");
    // Uses the spelling of the tab, not the #X the server answered with.
    EXPECT_EQ(h.sent(), Lines{"PART #x"});
}

TEST(ChatInput, AccountCommandOnlyForAGuestOnTheLocalOrSharedServer) {
    struct Case {
        const char* what;
        net::ConnectionTarget target;
        bool registered;
        bool logged_in;
        // Picks REGISTER when true and LOGIN when false.
        bool reg;
        // Empty also means that the call must return false; the loop derives the expected result
        // from it.
        Lines sent;
    };
    const Case cases[] = {
        {"login", net::Local{}, true, false, false, {"SNAKKO LOGIN nord :hemmeligt kodeord"}},
        {"register", net::Shared{}, true, false, true, {"SNAKKO REGISTER nord :hemmeligt kodeord"}},
        {"irc network", net::Irc{"irc.example.org", 6697}, true, false, false, {}},
        {"before the welcome", net::Local{}, false, false, false, {}},
        {"already logged in", net::Local{}, true, true, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // No prepared() here: registration and account are set by hand, so that each refusing row
        // breaks one condition only.
        Harness h(k.target, "nord");
        h.c.registered = k.registered;
        if (k.logged_in)
            h.c.account = "nord";
        const std::size_t lines = h.c.conversations[0].lines.size();
        EXPECT_EQ(send_account_command(h.c, k.reg, "nord", "hemmeligt kodeord"), !k.sent.empty());
        EXPECT_EQ(h.sent(), k.sent);
        EXPECT_EQ(h.c.conversations[0].lines.size(), lines);  // the password is never shown
    }
    Harness h;
    // With this set the guest check passes, and the refusal below can only come from the line
    // itself.
    h.c.registered = true;
    // The CR LF would end the LOGIN line early and make QUIT a command of its own.
    EXPECT_FALSE(send_account_command(h.c, false, "nord", "a\r\nQUIT"));  // refused by send_line
    EXPECT_TRUE(h.sent().empty());
}

TEST(ChatInput, HistoryBrowsing) {
    Harness h = prepared("#mix");
    for (const char* line : {"en", "to", "tre"})
        add_history(h.c, line);
    // The reference stays good through the test because no conversation is added, removed or
    // selected after it.
    std::string& input = h.selected().input_text;
    history_up(h.c);
    EXPECT_EQ(input, "tre");
    // The cursor counts back from the newest line, with 0 for not browsing. It stands at 1 here;
    // four more steps would make 5, but it stops at 3, the oldest of three.
    for (int i = 0; i < 4; ++i)
        history_up(h.c);
    EXPECT_EQ(h.c.history_cursor, 3u);
    EXPECT_EQ(input, "en");
    history_down(h.c);
    EXPECT_EQ(input, "to");
    history_down(h.c);
    EXPECT_EQ(input, "tre");
    // From 1 to 0: stepping past the newest line empties the input field.
    history_down(h.c);
    EXPECT_EQ(input, "");
    history_down(h.c);
    EXPECT_EQ(h.c.history_cursor, 0u);
    EXPECT_EQ(input, "");

    // The cursor is already 0 here, so only the history changes.
    h.c.history.clear();
    input = "kladde";
    history_up(h.c);  // nothing to browse: the draft stays
    EXPECT_EQ(input, "kladde");
}

TEST(ChatInput, HistoryKeepsTheNewest80) {
    Harness h;
    // One line more than fits, so exactly the first is dropped and 2 to 81 remain.
    for (int i = 1; i <= 81; ++i)
        add_history(h.c, std::to_string(i));
    ASSERT_EQ(h.c.history.size(), MAX_HISTORY);
    EXPECT_EQ(h.c.history.front(), "2");
    EXPECT_EQ(h.c.history.back(), "81");
}

// The first match in the list wins, not the closest or the alphabetically first, as the two rows
// with Carl and camilla in swapped order show. Rank signs are skipped when matching and left out
// of the result, even two of them: "~&zed" gives "zed ".
TEST(ChatInput, TabCompletesTheFirstMemberInListOrder) {
    struct Case {
        Lines members;
        std::string input, completed;
    };
    const Case cases[] = {
        {{"@Carl", "camilla"}, "hej ca", "hej Carl "},
        {{"camilla", "@Carl"}, "hej ca", "hej camilla "},
        {{"+Ærlig", "ærbar"}, "ær", "Ærlig "},  // full Unicode lower case
        {{"~&zed"}, "Z", "zed "},
        {{"bob"}, "hej ", "hej "},               // empty fragment
        {{"bob"}, "hej x", "hej x"},             // no match
        {{"Carl"}, "hej Carl ", "hej Carl "},    // second Tab does nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.input);
        Harness h = prepared("#mix");
        // Set directly, past any sorting, so that the order is the one written in the row.
        h.selected().members = k.members;
        h.selected().input_text = k.input;
        // The return value must tell whether the text changed, so a Tab without effect gives
        // false.
        EXPECT_EQ(complete_nick(h.c), k.completed != k.input);
        EXPECT_EQ(h.selected().input_text, k.completed);
    }
}

}  // namespace
}  // namespace snakko::chat
