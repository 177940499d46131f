// Wrapping a label of coloured runs at a width.

#include "ui/rich_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snakko::ui {
namespace {

// Every character is one wide, except "W" (2) and the CJK ideographs (2), so
// the cases can be worked out by counting.
float advance(char32_t c) {
    if (c == U'W' || (c >= 0x4e00 && c <= 0x9fff))
        return 2;
    return 1;
}

// A wrapped label as text: one string per line, each piece as "run:text@x".
std::vector<std::string> layout(const std::vector<std::string_view>& runs, float width) {
    // The pieces hold a run number and byte offsets, not text, so the runs must outlive the result
    // for the substr below to work.
    const WrappedText w = wrap_runs(runs, width, advance);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < w.line_count(); ++i) {
        std::string line;
        for (const TextPiece& p : w.line(i)) {
            // A line without pieces stays an empty string, which is how the table writes an empty
            // line.
            if (!line.empty())
                line += ' ';
            // Advances are whole numbers here, so casting x to int loses nothing.
            line += std::to_string(p.run) + ":" + std::string(runs[p.run].substr(p.begin, p.end - p.begin)) + "@" +
                    std::to_string(static_cast<int>(p.x));
        }
        lines.push_back(line);
    }
    return lines;
}

// The runs are views of string literals, which live for the whole program, so the table can hold
// them without copies.
struct WrapCase {
    const char* what;
    std::vector<std::string_view> runs;
    float width;
    std::vector<std::string> lines;
};

TEST(RichText, WrapsRunsAtTheWidth) {
    // In the last case the time takes 9 columns and "<bob> " 6, so "hej" starts at 15 and ends at
    // exactly 18, which still fits. The space after it is dropped at the break and "med dig"
    // starts again at 0, not under "hej".
    const WrapCase cases[] = {
        {"fits on one line", {"[12:34]  ", "<bob> ", "hi"}, 100, {"0:[12:34]  @0 1:<bob> @9 2:hi@15"}},
        {"empty label is one empty line", {""}, 10, {""}},
        {"no runs at all", {}, 10, {""}},
        {"breaks at the last space that fits", {"aaa bbb ccc"}, 7, {"0:aaa bbb@0", "0:ccc@0"}},
        {"exactly the width fits", {"aaa bbb"}, 7, {"0:aaa bbb@0"}},
        {"spaces at a break are dropped", {"aaa     bbb"}, 5, {"0:aaa@0", "0:bbb@0"}},
        {"spaces inside a line are kept", {"a  b"}, 10, {"0:a  b@0"}},
        {"leading spaces of the first line stay", {"  ab"}, 10, {"0:  ab@0"}},
        {"trailing spaces that fit stay", {"ab  "}, 10, {"0:ab  @0"}},
        {"a word longer than a line is broken", {"abcdefghij"}, 4, {"0:abcd@0", "0:efgh@0", "0:ij@0"}},
        {"a long word after a short one starts a line", {"ab cdefgh"}, 4, {"0:ab@0", "0:cdef@0", "0:gh@0"}},
        {"text after a broken word continues its line", {"abcdef g"}, 4, {"0:abcd@0", "0:ef g@0"}},
        {"a word across runs moves as one", {"aa b", "cc"}, 4, {"0:aa@0", "0:b@0 1:cc@1"}},
        {"wide characters count their width", {"WW WW"}, 5, {"0:WW@0", "0:WW@0"}},
        {"two-byte letters are never split", {"æøåæøå"}, 4, {"0:æøåæ@0", "0:øå@0"}},
        {"four-byte characters are never split", {"😀😀😀"}, 2, {"0:😀😀@0", "0:😀@0"}},
        {"ideographs without spaces break between characters", {"漢字漢字"}, 5, {"0:漢字@0", "0:漢字@0"}},
        {"a line break ends a line", {"ab\ncd"}, 10, {"0:ab@0", "0:cd@0"}},
        {"a line break at the end leaves an empty line", {"ab\n"}, 10, {"0:ab@0", ""}},
        {"no-break space holds words together", {"ab\u00a0cd ef"}, 5, {"0:ab\u00a0cd@0", "0:ef@0"}},
        {"narrower than one character: one per line", {"abc"}, 0.5f, {"0:a@0", "0:b@0", "0:c@0"}},
        {"colours follow the run boundaries", {"[12:34]  ", "<bob> ", "hej med dig"}, 18,
         {"0:[12:34]  @0 1:<bob> @9 2:hej@15", "2:med dig@0"}},
    };
    for (const WrapCase& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(layout(k.runs, k.width), k.lines);
    }
}

// Neither 0xff nor 0xfe can occur in UTF-8. A decoder that took one for a lead byte would claim
// the bytes after it, and could run past the end of the view into memory that belongs to another
// run.
TEST(RichText, InvalidBytesAreSingleCharactersAndNeverEscapeTheirRun) {
    const std::vector<std::string_view> runs{"a\xff\xfe", "b"};
    // Each character is one wide, so width 1 puts each on its own line: "a", the two invalid bytes
    // and "b" make four.
    const WrappedText w = wrap_runs(runs, 1, advance);
    ASSERT_EQ(w.line_count(), 4u);
    for (const TextPiece& p : w.pieces) {
        EXPECT_LE(p.end, runs[p.run].size());
        // One byte per piece shows that the invalid bytes were not merged with each other or with
        // "a".
        EXPECT_EQ(p.end - p.begin, 1u);
    }
}

// The same WrappedText takes two results in turn, so anything left from the longer first label
// would show in the second.
TEST(RichText, WidthIsTheWidestLineAndStorageIsReused) {
    WrappedText w;
    const std::vector<std::string_view> long_runs{"aaaa bb cccccc"};
    wrap_runs(long_runs, 6, advance, w);
    EXPECT_EQ(w.line_count(), 3u);
    // "aaaa bb" would need 7 columns and "bb cccccc" 9, so each word gets its own line. The widths
    // are 4, 2 and 6, and the widest counts.
    EXPECT_FLOAT_EQ(w.width, 6);

    const std::vector<std::string_view> short_runs{"x"};
    wrap_runs(short_runs, 6, advance, w);
    EXPECT_EQ(w.line_count(), 1u);
    // Run 0, bytes 0 to 1, at x 0; comparing the whole vector also proves that the old pieces are
    // gone.
    EXPECT_EQ(w.pieces, (std::vector<TextPiece>{{0, 0, 1, 0}}));
    // The width is worked out afresh, not kept as the maximum of both calls.
    EXPECT_FLOAT_EQ(w.width, 1);
}

}  // namespace
}  // namespace snakko::ui
