/*
 * Compares what visible_name and visible_text make of the same input. Both show control characters
 * as signs and replace direction marks with U+FFFD. They part on two points: a name also shows
 * zero-width characters and formatting codes, while a text keeps the former and drops the latter.
 */
#include "ui/visible_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace snakko::ui {
namespace {

TEST(VisibleText, ControlsAndInvisibleCharactersShowAndFormattingCodesGo) {
    struct Case {
        const char* what;
        std::string in;
        std::string name;  // as a nick or channel name shows
        std::string text;  // as a message or topic shows
    };
    // A control below 0x20 becomes U+2400 plus its code, so 0x0D gives U+240D. The NUL case needs
    // its explicit length, or the string would end there. Literals are split after some escapes
    // because \x would take a following a to f or digit as its own.
    const Case cases[] = {
        {"plain", "bob æøå 😀", "bob æøå 😀", "bob æøå 😀"},
        {"carriage return", "b\rob", "b\u240Dob", "b\u240Dob"},
        {"escape, bell, NUL and DEL", std::string("a\x1b\x07\0\x7f", 5) + "b", "a\u241B\u2407\u2400\u2421b",
         "a\u241B\u2407\u2400\u2421b"},
        {"a C1 control", "b\u0085ob", "b\uFFFDob", "b\uFFFDob"},
        {"right-to-left override and isolates", "b\u202Eob\u2067x\u2069", "b\uFFFDob\uFFFDx\uFFFD",
         "b\uFFFDob\uFFFDx\uFFFD"},
        {"marks", "\u200Fa\u200Eb\u061C", "\uFFFDa\uFFFDb\uFFFD", "\uFFFDa\uFFFDb\uFFFD"},
        {"zero-width characters only in names", "b\u200Bo\u200Db\uFEFF\u00AD", "b\uFFFDo\uFFFDb\uFFFD\uFFFD",
         "b\u200Bo\u200Db\uFEFF\u00AD"},
        {"bold, reset, reverse, italics, underline, monospace, strikethrough",
         "\x02" "a\x0F" "b\x16" "c\x1D" "d\x1F" "e\x11" "f\x1E" "g",
         "\u2402a\u240Fb\u2416c\u241Dd\u241Fe\u2411f\u241Eg", "abcdefg"},
        {"colour with its digits", "\x03" "4rød \x03" "04,12blå\x03 slut", "\u24034rød \u240304,12blå\u2403 slut",
         "rød blå slut"},
        {"at most two digits each", "\x03" "123,456", "\u2403123,456", "3,456"},
        {"a comma without a foreground stays", "\x03,5x", "\u2403,5x", ",5x"},
        {"a comma without a background stays", "\x03" "5,x", "\u24035,x", ",x"},
        {"a code at the end", "hej\x03", "hej\u2403", "hej"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(visible_name(k.in), k.name);
        EXPECT_EQ(visible_text(k.in), k.text);
    }
}

// Most texts show as they are: the view into the original, no copy.
TEST(VisibleText, AnUnchangedTextIsNotCopied) {
    const std::string text = "hej med jer 😀 \u00e6";
    std::string scratch;
    // Equal pointers prove that no copy was made. The emoji holds bytes from 0x80 to 0x9F, which
    // must not be taken for C1 controls.
    EXPECT_EQ(visible_text(text, scratch).data(), text.data());
    EXPECT_EQ(visible_name(text, scratch).data(), text.data());
    EXPECT_TRUE(scratch.empty());
}

}  // namespace
}  // namespace snakko::ui
