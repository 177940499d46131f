#pragma once
// Unicode helpers shared by every unit: the one place that knows which
// characters are white space, how names are lower-cased and how UTF-8 is checked.

#include "base/utf8.hpp"

#include <string>
#include <string_view>

namespace snakko::irc {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// `bytes` read as Windows-1252, in UTF-8: what IRC clients make of a line
// that is not UTF-8 (Latin-1 is still common there). Its five unassigned
// bytes become U+FFFD, so nothing turns invisible.
std::string from_windows_1252(std::string_view bytes);

// Bytes of the well-formed UTF-8 character that starts at `at`; 0 when the
// bytes there are not one.
std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept;

// Drop characters with the Unicode White_Space property from the start, the
// end, or both. Invalid UTF-8 is never white space.
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
std::string_view trim(std::string_view text) noexcept;

// True when `text` holds at least one White_Space character.
bool contains_white_space(std::string_view text) noexcept;

// Full Unicode lower-casing (for channel keys and nick colours). Bytes that are
// not valid UTF-8 become U+FFFD; callers pass text that was checked already.
std::string to_lower(std::string_view text);

// ASCII-only folding: A-Z become a-z, every other byte stays.
char ascii_lower(char c) noexcept;
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// Number of Unicode scalar values in valid UTF-8 `text` (kept in base, where
// the store finds it too).
using snakko::count_scalars;

// True when every character of `text` is a letter or a digit in the Unicode
// sense (the Alphabetic property or a numeric general category) or one of the
// ASCII characters in `also`; false for text that is not UTF-8.
bool all_letters_or_digits(std::string_view text, std::string_view also) noexcept;

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace snakko::irc
