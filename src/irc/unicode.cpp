/*
 * Checks, walks, converts and folds text held as UTF-8 bytes. Two decoders do the work:
 * utf8_char_length applies the byte ranges by hand for validation, while ICU's macros step through
 * characters for trimming, the white space search and the letter test. ICU also supplies character
 * properties and full lower-casing, with a shortcut for pure ASCII. No state is kept between
 * calls, and the trimming and cutting functions return views into the caller's bytes, which must
 * outlive them.
 */
#include "irc/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace snakko::irc {
namespace {

bool all_ascii(std::string_view text) noexcept {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// Decodes the character at `i`; a negative result marks invalid UTF-8.
UChar32 next_char(std::string_view text, std::size_t& i) noexcept {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(pos);
    return c;
}

bool is_space(UChar32 c) noexcept {
    // The negative value for invalid UTF-8 also lands here and matches nothing.
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0d);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string from_windows_1252(std::string_view bytes) {
    // 0x80 to 0x9F; the rest of the upper half is Latin-1 itself.
    static constexpr char16_t HIGH[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    std::string out;
    // Only a first guess: bytes from the table can take three bytes each, and the string then
    // grows.
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Byte 0xE5 stays U+00E5 and is written as C3 A5; byte 0x80 becomes U+20AC and is written
        // as E2 82 AC.
        const char32_t c = b < 0x80 ? b : b < 0xA0 ? HIGH[b - 0x80] : b;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// `at` must be below text.size(), since the lead byte is read unchecked.
std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char c = s[at];
    if (c < 0x80)
        return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;        // no overlong forms
        else if (c == 0xed) hi = 0x9f;   // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        else if (c == 0xf4) hi = 0x8f;   // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so a character cut off by the end of the text is refused before
    // its missing bytes are read.
    if (at + len > n || s[at + 1] < lo || s[at + 1] > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((s[at + k] & 0xc0) != 0x80)
            return 0;
    return len;
}

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path over runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            // Tests the top bit of all eight bytes at once, so byte order does not matter.
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        // Takes one character, non-ASCII or from a tail under eight bytes, then the loop tries the
        // fast path again.
        const std::size_t len = utf8_char_length(text, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string_view trim_start(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_space(next_char(text, next)))
            break;
        // Committed only after the character proved to be white space, so the first other
        // character is kept whole.
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        int32_t pos = static_cast<int32_t>(end);
        UChar32 c;
        // Steps `pos` back to the start of the character that ends at `end`.
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, pos, c);
        if (!is_space(c))
            break;
        end = static_cast<std::size_t>(pos);
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

bool contains_white_space(std::string_view text) noexcept {
    // No increment here: next_char advances `i`.
    for (std::size_t i = 0; i < text.size();)
        if (is_space(next_char(text, i)))
            return true;
    return false;
}

std::string to_lower(std::string_view text) {
    if (all_ascii(text))
        return ascii_lower(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// Empty text gives true, so a caller that needs a character must check for one.
bool all_letters_or_digits(std::string_view text, std::string_view also) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const UChar32 c = next_char(text, i);
        if (c < 0)
            return false;
        if (c < 0x80 && also.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
            continue;
        // Numbers beyond plain digits pass too, such as the superscript two.
        const int8_t type = u_charType(c);
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER)
            return false;
    }
    return true;
}

std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    // text[end] is the first byte dropped; a continuation byte there means the cut splits a
    // character. With bytes 61 C3 A5 and a limit of 2, `end` moves from 2 to 1 and only 61
    // remains.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace snakko::irc
