#include "ui/visible_text.hpp"

#include <cstdint>

namespace snakko::ui {
namespace {

constexpr std::string_view REPLACEMENT = "\uFFFD";

enum class Kind { Name, Text };

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The length of the colour code at `i` (0x03, up to two digits, then a
// comma and up to two digits only after a foreground).
std::size_t colour_code(std::string_view s, std::size_t i) noexcept {
    std::size_t end = i + 1;
    std::size_t digits = 0;
    while (digits < 2 && end < s.size() && is_digit(s[end]))
        ++end, ++digits;
    if (digits > 0 && end + 1 < s.size() && s[end] == ',' && is_digit(s[end + 1])) {
        end += 2;
        if (end < s.size() && is_digit(s[end]))
            ++end;
    }
    return end - i;
}

bool is_format_code(unsigned char c) noexcept {
    switch (c) {
    case 0x02:  // bold
    case 0x0F:  // reset
    case 0x11:  // monospace
    case 0x16:  // reverse
    case 0x1D:  // italics
    case 0x1E:  // strikethrough
    case 0x1F:  // underline
        return true;
    default:
        return false;
    }
}

// The code point of the two- or three-byte sequence at `i`, for the ranges
// looked at below; 0 for anything else.
std::uint32_t code_point(std::string_view s, std::size_t i) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b(0) >= 0xC2 && b(0) <= 0xDF && i + 1 < s.size())
        return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    if (b(0) >= 0xE0 && b(0) <= 0xEF && i + 2 < s.size())
        return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    return 0;
}

bool is_bidi_control(std::uint32_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Characters that draw nothing and sit between letters unseen.
bool is_invisible_format(std::uint32_t c) noexcept {
    return c == 0x00AD || c == 0x180E || (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x206A && c <= 0x206F) || c == 0xFEFF;
}

bool hidden(std::uint32_t c, Kind kind) noexcept {
    return (c >= 0x80 && c <= 0x9F) || is_bidi_control(c) || (kind == Kind::Name && is_invisible_format(c));
}

void append_control_picture(std::string& out, unsigned char c) {
    // U+2400 + c for C0, U+2421 for DEL; all three-byte sequences.
    const std::uint32_t p = c == 0x7F ? 0x2421 : 0x2400 + c;
    out += static_cast<char>(0xE0 | (p >> 12));
    out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (p & 0x3F));
}

// Whether anything in `s` changes: most texts hold none of it, and are
// shown as they are without a copy.
bool changes(std::string_view s, Kind kind) noexcept {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if ((c == 0xC2 || c == 0xD8 || c == 0xE1 || c == 0xE2 || c == 0xEF) && hidden(code_point(s, i), kind))
            return true;
    }
    return false;
}

std::string_view visible(std::string_view s, std::string& out, Kind kind) {
    if (!changes(s, kind))
        return s;
    out.clear();
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (kind == Kind::Text && c == 0x03) {
            i += colour_code(s, i);
        } else if (kind == Kind::Text && is_format_code(c)) {
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            append_control_picture(out, c);
            ++i;
        } else if (c >= 0xC2 && c <= 0xEF && hidden(code_point(s, i), kind)) {
            out += REPLACEMENT;
            i += c < 0xE0 ? 2 : 3;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string_view visible_name(std::string_view name, std::string& scratch) {
    return visible(name, scratch, Kind::Name);
}

std::string visible_name(std::string_view name) {
    std::string scratch;
    return std::string(visible_name(name, scratch));
}

std::string_view visible_text(std::string_view text, std::string& scratch) {
    return visible(text, scratch, Kind::Text);
}

std::string visible_text(std::string_view text) {
    std::string scratch;
    return std::string(visible_text(text, scratch));
}

}  // namespace snakko::ui
