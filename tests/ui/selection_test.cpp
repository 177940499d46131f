// Selecting text in the message view without a display: where a point falls
// among drawn pieces, the word a double click takes, what a copy writes in
// each view, and what a click on an address opens.

#include "ui/selection.hpp"

#include "ui/requests.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace snakko::ui {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it stays in the
// type's own namespace and not in the unnamed one below. A missing run prints as none, which keeps
// it apart from run 0.
void PrintTo(const TextHit& h, std::ostream* os) {
    *os << "{" << h.offset << ", run " << (h.run ? std::to_string(*h.run) : std::string("none")) << "}";
}

namespace {

using test::WindowFixture;

// Run 1 is twice as wide as run 0, as a bold font would be.
float advance(std::uint32_t run, char32_t) { return run == 1 ? 2.0f : 1.0f; }

// "abcdefghijkl" on two rows: a (0-4) at 0, ef (4-6) in run 1 at 4, hi
// (7-9) at 12 after a gap, and on the row below kl (10-12).
const std::string TEXT = "abcdefghijkl";
// Each piece is its run, the text range it draws, its x, and the top and bottom of its row. The
// right ends follow from advance: two characters of width 2 from 4 end at 8, and the third piece
// ends at 14. Offsets 6 and 9 are drawn by no piece, so the two sides of the gap and of the row
// break have different offsets.
const std::vector<PlacedPiece> PIECES = {
    {0, 0, 4, 0, 0, 10},
    {1, 4, 6, 4, 0, 10},
    {0, 7, 9, 12, 0, 10},
    {0, 10, 12, 0, 12, 22},
};

// The row is chosen by y, then the nearest place in it by x. A point off the drawn pieces still
// gets an offset, but the run is set only when the point lies on a piece.
TEST(Selection, APointFallsOnTheNearestPlaceOfTheNearestRow) {
    struct Case {
        const char* what;
        float x, y;
        TextHit hit;
    };
    // A character counts as passed from its middle on: the wide e covers 4 to 6, so x 5.0 gives
    // offset 5. The gap runs from 8 to 12, so x 9 goes to the end of the left piece, 6, and x 11
    // to the start of the right one, 7. At y 11 both rows are 1 away and the upper one wins.
    const Case cases[] = {
        {"left half of a character", 0.4f, 5, {0, 0}},
        {"right half of it", 0.6f, 5, {1, 0}},
        {"the last character of a piece", 3.9f, 5, {4, 0}},
        {"a wide character of another run", 5.0f, 5, {5, 1}},
        {"in a gap, nearer the left", 9, 5, {6, std::nullopt}},
        {"in a gap, nearer the right", 11, 5, {7, std::nullopt}},
        {"right of the row", 40, 5, {9, std::nullopt}},
        {"left of the second row", -5, 15, {10, std::nullopt}},
        {"on the second row", 1.2f, 20, {11, 0}},
        {"between the rows, as near to both", 2.2f, 11, {2, std::nullopt}},
        {"far below", 0.2f, 100, {10, std::nullopt}},
        {"far above", 2.2f, -50, {2, std::nullopt}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(hit_test(PIECES, TEXT, k.x, k.y, advance), k.hit);
    }
    // With nothing drawn there is no nearest row, and the default hit comes back.
    EXPECT_EQ(hit_test({}, TEXT, 1, 1, advance), TextHit{});
}

// The range is cut to the piece and measured from the piece's x with the width of its own run. In
// the piece 4-6, a range of 5 to 100 leaves 5 to 6: one character of width 2 lies before it, so it
// spans 4 + 2 = 6 to 8. A range that is empty, or only touches the piece, has no extent.
TEST(Selection, TheSelectedPartOfAPieceIsMeasuredInItsFont) {
    // A missing extent becomes an empty vector, so both outcomes can be compared and printed in
    // one way.
    const auto extent = [](const PlacedPiece& p, std::uint32_t from, std::uint32_t to) {
        const auto e = selected_extent(p, TEXT, from, to, advance);
        return e ? std::vector<float>{e->from, e->to} : std::vector<float>{};
    };
    EXPECT_EQ(extent(PIECES[1], 5, 100), (std::vector<float>{6, 8}));
    EXPECT_EQ(extent(PIECES[1], 0, 5), (std::vector<float>{4, 6}));
    EXPECT_EQ(extent(PIECES[1], 0, 4), std::vector<float>{});
    EXPECT_EQ(extent(PIECES[2], 8, 8), std::vector<float>{});
    EXPECT_EQ(extent(PIECES[3], 0, 11), (std::vector<float>{0, 1}));
}

// Builds a line as the IRC view shows it. Its text has two spaces after the time, where a copy
// writes only one.
ShownLine label_line(std::string sender, std::string text) {
    ShownLine shown;
    LineLook look;
    look.irc_view = true;
    shown_line({"12:34", std::move(sender), std::move(text)}, look, shown);
    return shown;
}

// Builds a row of the Social view, where the name with its prefix comes from the look and not from
// the sender. The parts join without a separator, so offset 4 is both the end of @bob and the
// start of 12:34.
ShownLine row_line(std::string text) {
    ShownLine shown;
    LineLook look;
    look.name = "@bob";
    shown_line({"12:34", "bob", std::move(text)}, look, shown);
    return shown;
}

TEST(Selection, ACopyWritesTheGapsBetweenThePartsAsTheyAreCopied) {
    const ShownLine label = label_line("bob", "hej med dig");
    ASSERT_EQ(label.text, "[12:34]  <bob> hej med dig");
    const ShownLine row = row_line("hej");
    ASSERT_EQ(row.text, "@bob12:34hej");
    struct Case {
        const ShownLine* line;
        std::uint32_t from, to;
        std::string copied;
    };
    // In the label the time fills 0-7, the gap 7-9 and the sender 9-14, so 4 to 11 gives "34]",
    // one space and "<b". In the row a newline is written only between parts that both have
    // something selected: 2 to 6 crosses from name to time, while 0 to 4 stops at the boundary and
    // gets none. An end of 99 is cut to the text.
    const Case cases[] = {
        {&label, 0, 99, "[12:34] <bob> hej med dig"},
        {&label, 1, 6, "12:34"},
        {&label, 4, 11, "34] <b"},
        {&label, 8, 9, " "},
        {&label, 15, 18, "hej"},
        {&label, 7, 7, ""},
        {&row, 0, 99, "@bob\n12:34\nhej"},
        {&row, 0, 4, "@bob"},
        {&row, 2, 6, "ob\n12"},
        {&row, 4, 9, "12:34"},
        {&row, 9, 12, "hej"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + "-" + std::to_string(k.to) + " of " + k.line->text);
        EXPECT_EQ(copy_of(*k.line, k.from, k.to), k.copied);
    }
}

TEST(Selection, ADoubleClickTakesAWordAnAddressOrOneSign) {
    const ShownLine line = label_line("bob", "se https://dr.dk/a, blåbærgrød! [bo] bo_2-x\\ x");
    const std::string_view text = line.text;
    // The click is the first place where at_text occurs plus a number of bytes, not characters: 3
    // into "bærgrød" is past the b and the two bytes of æ.
    auto word = [&](std::string_view at_text, std::size_t into) {
        const auto at = static_cast<std::uint32_t>(text.find(at_text) + into);
        const chat::TextRange r = word_at(line, at);
        return std::string(text.substr(r.begin, r.end - r.begin));
    };
    struct Case {
        const char* what;
        std::string at;
        std::size_t into;
        std::string word;
    };
    // The character to the right of the click decides, unless it belongs to no word and the one to
    // the left does: right after "se" the word is still taken. Between "!" and the space neither
    // does, so the space alone is taken. An address wins over the words inside it, but the comma
    // after it stays out.
    const Case cases[] = {
        {"a word", "se ", 1, "se"},
        {"right after its last letter", "se ", 2, "se"},
        {"an address whole", "dr.dk", 2, "https://dr.dk/a"},
        {"its first character", "https", 0, "https://dr.dk/a"},
        {"Danish letters", "bærgrød", 3, "blåbærgrød"},
        {"a sign alone", "! ", 1, " "},
        {"brackets are not part of it", "[bo]", 1, "bo"},
        {"the other characters of nicks are", "_2-", 1, "bo_2-x\\"},
        {"the time's hour", "12:", 1, "12"},
        {"a sender without its brackets", "bob>", 1, "bob"},
        {"the last word", " x", 1, "x"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(word(k.at, k.into), k.word);
    }
    // The name and the time of a row touch in the text but stay two words.
    const ShownLine row = row_line("hej");
    // The @ is not part of the word, so the name is 1 to 4. Offset 4 touches both parts, and the
    // one that starts there wins: 4 to 6 is the hour.
    EXPECT_EQ(word_at(row, 2), (chat::TextRange{1, 4}));
    EXPECT_EQ(word_at(row, 4), (chat::TextRange{4, 6}));
}

// A conversation with a run of two lines from bob, a system line and eva's
// line, at known times.
class SelectionWindow : public WindowFixture {
protected:
    // Swaps whatever joining wrote to the log for four known lines. The names reply is needed for
    // the @ that the Social view puts before bob.
    void SetUp() override {
        start_main_in_danmark();
        feed(0, 0, ":snakko 353 anna = #danmark :anna @bob eva");
        feed(0, 0, ":snakko 366 anna #danmark :End");
        selected().lines.clear();
        for (const auto& [time, sender, text] : {std::tuple{"12:00", "bob", "hej anna"},
                                                 std::tuple{"12:00", "bob", "se www.dr.dk/tv"},
                                                 std::tuple{"12:01", "", "*** eva kom ind i #danmark."},
                                                 std::tuple{"12:01", "eva", "hej"}}) {
            // push_line takes no time, so it is set afterwards on the line just added.
            chat::push_line(selected(), sender, text);
            selected().lines.back().time = time;
        }
        // No frame is drawn here, so the member index is brought up to date by hand, after the
        // names reply has filled the list.
        window.conversation_view.members.update(selected());
        first = chat::first_line_number(selected());
    }

    // Points name a line by its number in the log, not by its place in the list, hence the offset
    // by first.
    TextPoint at(std::size_t line, std::uint32_t offset) const { return {first + line, offset}; }
    // Sends the requests of a mouse gesture: a single press off any address, one drag, and the
    // release. The drag is needed, since a press and release alone count as a click and leave
    // nothing selected.
    void select(TextPoint from, TextPoint to) {
        apply_request(window, PressText{from, false, {}});
        apply_request(window, DragText{to});
        apply_request(window, ReleaseText{});
    }

    std::uint64_t first = 0;
    // Lies past the end of the lines used here; the selection is cut to the line's length.
    static constexpr std::uint32_t END = 1000;
};

TEST_F(SelectionWindow, ACopyAcrossLinesWritesWhatEachViewShows) {
    struct Case {
        const char* what;
        bool irc_view;
        TextPoint from, to;
        std::string copied;
    };
    const Case cases[] = {
        {"IRC view, everything", true, at(0, 0), at(3, END),
         "[12:00] <bob> hej anna\n[12:00] <bob> se www.dr.dk/tv\n[12:01] *** eva kom ind i #danmark.\n"
         "[12:01] <eva> hej"},
        {"IRC view, from a word to a word", true, at(0, 19), at(1, 17), "anna\n[12:00] <bob> se"},
        {"IRC view, dragged upwards", true, at(1, 17), at(0, 19), "anna\n[12:00] <bob> se"},
        {"Social view, everything", false, at(0, 0), at(3, END),
         "@bob\n12:00\nhej anna\nse www.dr.dk/tv\n[12:01] *** eva kom ind i #danmark.\neva\n12:01\nhej"},
        {"Social view, a continuation's text", false, at(1, 3), at(1, 15), "www.dr.dk/tv"},
        {"from the end of a line to the start of another", true, at(0, END), at(2, 0),
         "[12:00] <bob> se www.dr.dk/tv"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The view is set before selecting, because a selection belongs to the view it was made in
        // and the offsets differ between the two.
        window.irc_view = k.irc_view;
        select(k.from, k.to);
        EXPECT_EQ(selected_text(window), k.copied);
    }
    window.irc_view = true;
    EXPECT_EQ(line_text(window, first + 1), "[12:00] <bob> se www.dr.dk/tv");
    window.irc_view = false;
    EXPECT_EQ(line_text(window, first + 0), "@bob\n12:00\nhej anna");
    EXPECT_EQ(line_text(window, first + 1), "se www.dr.dk/tv");
    // A number that no line in the log has gives an empty text.
    EXPECT_EQ(line_text(window, first + 99), "");
}

TEST_F(SelectionWindow, TheSelectionStaysWithItsLinesItsConversationAndItsView) {
    window.irc_view = true;
    select(at(0, 15), at(1, END));
    const std::string copied = "hej anna\n[12:00] <bob> se www.dr.dk/tv";
    ASSERT_EQ(selected_text(window), copied);

    // New lines do not move it.
    for (int i = 0; i < 5; ++i)
        feed(0, 0, ":eva!u@h PRIVMSG #danmark :mere");
    EXPECT_EQ(selected_text(window), copied);

    // Another view or conversation has none; back there, it is there again.
    window.irc_view = false;
    EXPECT_EQ(shown_selection(window), nullptr);
    EXPECT_EQ(selected_text(window), "");
    window.irc_view = true;
    select_conversation(window, 0);
    EXPECT_EQ(selected_text(window), "");
    select_conversation(window, 1);
    EXPECT_EQ(selected_text(window), copied);

    // A channel left and joined again is another conversation, whose line
    // numbers start anew.
    feed(0, 0, ":anna!u@h PART #danmark");
    feed(0, 0, ":anna!u@h JOIN #danmark");
    ASSERT_EQ(selected().name, "#danmark");
    // These lines let the new log reach numbers the old selection may hold, so a match by number
    // alone could bring it back. They also give the next select its two lines.
    for (int i = 0; i < 10; ++i)
        feed(0, 0, ":eva!u@h PRIVMSG #danmark :igen");
    EXPECT_EQ(shown_selection(window), nullptr);
    EXPECT_EQ(selected_text(window), "");
    select(at(0, 15), at(1, END));
    ASSERT_NE(selected_text(window), "");

    // Once the log dropped the selected lines, there is nothing to copy.
    for (int i = 0; i < 500; ++i)
        chat::push_line(selected(), "eva", "fyld");
    EXPECT_EQ(selected_text(window), "");
}

TEST_F(SelectionWindow, AClickOnAnAddressOpensItAndADragSelectsInstead) {
    const std::string link = "www.dr.dk/tv";
    window.irc_view = true;
    // Pressed and released on the address: opened, nothing stays selected.
    apply_request(window, PressText{at(1, 20), false, link});
    // The address opens because press and release both carry it and no drag came between. It has
    // no scheme, so https is put before it.
    apply_request(window, ReleaseText{link});
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.dr.dk/tv"});
    EXPECT_EQ(window.selection, std::nullopt);

    // Dragged off it: a selection, nothing opened, even when released on it.
    opened.clear();
    apply_request(window, PressText{at(1, 20), false, link});
    apply_request(window, DragText{at(1, 25)});
    // Going back to 20 makes the range empty again, but the gesture remains a drag, so the release
    // does not open the address.
    apply_request(window, DragText{at(1, 20)});
    apply_request(window, ReleaseText{link});
    EXPECT_TRUE(opened.empty());

    // Released somewhere else: nothing.
    apply_request(window, PressText{at(1, 20), false, link});
    apply_request(window, ReleaseText{});
    EXPECT_TRUE(opened.empty());

    // A double click on it selects it whole, as a word.
    apply_request(window, PressText{at(1, 20), true, link});
    apply_request(window, ReleaseText{link});
    EXPECT_EQ(selected_text(window), link);
    EXPECT_TRUE(opened.empty());

    // A click on plain text only clears the selection.
    apply_request(window, PressText{at(0, 3), false, {}});
    // The double click above left a selection, and this click takes it away.
    apply_request(window, ReleaseText{});
    EXPECT_EQ(window.selection, std::nullopt);

    // Only http and https reach the browser, whatever asks.
    for (const std::string asked : {"javascript:alert(1)", "ftp://x.dk", "file:///etc/passwd", "https://"})
        apply_request(window, OpenLink{asked});
    // The scheme is matched in either case and handed on in lower case, while the rest keeps its
    // æ. The four requests before it, among them an https with no host, open nothing, so this is
    // the only entry.
    apply_request(window, OpenLink{"HTTP://x.dk/æ"});
    EXPECT_EQ(opened, std::vector<std::string>{"http://x.dk/æ"});
}

}  // namespace
}  // namespace snakko::ui
