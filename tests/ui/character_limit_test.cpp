// The character limit of text fields.

#include "ui/character_limit.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace snakko::ui;

namespace {

// limit counts characters but cursor counts bytes: four æ at two bytes each put it at 8.
struct LimitCase {
    const char* name;
    std::string before;
    std::string after;
    std::size_t limit;
    std::string text;
    std::size_t cursor;
};

TEST(CharacterLimit, EditsStopAtTheLimit) {
    const std::string full(24, 'a');
    // Only the inserted part is cut. With limit 7, "abcXYZdef" keeps abc and def, has room for X
    // alone, and leaves the cursor behind it at 4. In the last case the text before is already
    // over the limit, and deleting down to 24 must still work.
    const LimitCase cases[] = {
        {"within the limit", "nor", "nord", 24, "nord", 4},
        {"a 25th character at the end", full, full + "b", 24, full, 24},
        {"a 25th character in the middle", full, "aaaa" "b" + std::string(20, 'a'), 24, full, 4},
        {"a paste cut to the room left", "abc", "abc" "0123456789", 6, "abc012", 6},
        {"a paste into the middle", "abcdef", "abc" "XYZ" "def", 7, "abcXdef", 4},
        {"replacing a selection", "abcdef", "aXYZf", 4, "aXYf", 3},
        {"characters, not bytes", "ææææ", "æææææ", 4, "ææææ", 8},
        {"a multibyte paste is cut on a boundary", "ab", "abøøø", 3, "abø", 4},
        {"deleting is always allowed", full + "b", full, 24, full, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitedText out = limit_characters(c.before, c.after, c.limit);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.cursor, c.cursor);
    }
}

}  // namespace
