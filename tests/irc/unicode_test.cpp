/*
 * Runs the UTF-8 and Unicode helpers on fixed byte strings: validation, trimming, lower-casing,
 * ASCII-only comparison, and counting or cutting by code point. The inputs sit at the edges, such
 * as truncated or overlong sequences and a cut inside a character. The tests share no state, and
 * several literals hold raw non-ASCII text, so the source has to be compiled as UTF-8.
 */
#include "irc/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace snakko::irc {
namespace {

TEST(Utf8, Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii, longer than eight bytes", true},
        {"blåbærgrød", true},
        {"\xe2\x80\xa6", true},           // …
        {"\xf0\x9f\x98\x80", true},       // emoji
        {"\xc3", false},                  // truncated
        {"\xc0\xaf", false},              // overlong
        {"\xe0\x80\xaf", false},          // overlong
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xff", false},
        {"abcdefgh\x80", false},          // continuation byte after the fast path
        {"abc\xe2\x28\xa1", false},       // bad continuation
    };
    for (const auto& c : cases) {
        // Names the failing text, since one source line reports for the whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(Unicode, Trim) {
    EXPECT_EQ(trim("  Anna\r\n"), "Anna");
    EXPECT_EQ(trim("\u00a0\u3000x y\u2028"), "x y");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim_start("  a  "), "a  ");
    EXPECT_EQ(trim_end("  a  "), "  a");
    EXPECT_EQ(trim("\xff "), "\xff");  // invalid bytes are never white space
    EXPECT_TRUE(contains_white_space("a\u00a0b"));
    EXPECT_FALSE(contains_white_space("ab"));
}

TEST(Unicode, Case) {
    EXPECT_EQ(to_lower("#DANMARK"), "#danmark");
    EXPECT_EQ(to_lower("#ÆBLE-ØÅ"), "#æble-øå");
    EXPECT_EQ(to_lower("İ"), "i\u0307");  // full lower-casing, not one-to-one
    EXPECT_TRUE(ascii_iequals("Anna", "aNNA"));
    EXPECT_FALSE(ascii_iequals("ä", "Ä"));
    EXPECT_FALSE(ascii_iequals("anna", "ann"));
    // Only B and C change; Æ keeps its bytes, whereas to_lower above folds it.
    EXPECT_EQ(ascii_lower("ÆBC"), "Æbc");
}

TEST(Unicode, CountAndCut) {
    EXPECT_EQ(count_scalars("ææææ"), 4u);
    EXPECT_EQ(count_scalars("a😀"), 2u);
    EXPECT_EQ(cut_at_boundary("abc", 5), "abc");
    EXPECT_EQ(cut_at_boundary("aæ", 2), "a");  // never splits the two bytes of æ
    // æ takes two bytes, so a limit of 3 just fits the whole text.
    EXPECT_EQ(cut_at_boundary("aæ", 3), "aæ");
}

}  // namespace
}  // namespace snakko::irc
