#pragma once
// The character limit of a text field: every field of the window that has
// one (the first-run nick, the input line) cuts each edit with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace snakko::ui {

struct LimitedText {
    std::string text;
    std::size_t cursor = 0;  // byte offset after what was kept of the insertion
};

// A field's edit from `before` to `after`, cut to `limit` characters: the
// text both share at the start and the end stays, and of what the edit put
// between them only as many characters as fit. Used after every edit, so
// typing, pasting and replacing a selection all stop at the limit.
LimitedText limit_characters(std::string_view before, std::string_view after, std::size_t limit);

}  // namespace snakko::ui
