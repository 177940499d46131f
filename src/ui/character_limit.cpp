#include "ui/character_limit.hpp"

#include "irc/unicode.hpp"

#include <algorithm>

namespace snakko::ui {
namespace {

// Character count of text that may hold broken UTF-8: every byte that does
// not start a well-formed character counts as one.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count)
        at += std::max<std::size_t>(irc::utf8_char_length(text, at), 1);
    return count;
}

// Byte length of the first `n` characters of `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at < text.size(); ++i)
        at += std::max<std::size_t>(irc::utf8_char_length(text, at), 1);
    return std::min(at, text.size());
}

// Moves back to the start of the character holding byte `at`.
std::size_t char_start(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

}  // namespace

LimitedText limit_characters(std::string_view before, std::string_view after, std::size_t limit) {
    if (characters(after) <= limit)
        return {std::string(after), after.size()};
    // What both share at the start and at the end, on character boundaries.
    std::size_t prefix = 0;
    const std::size_t shortest = std::min(before.size(), after.size());
    while (prefix < shortest && before[prefix] == after[prefix])
        ++prefix;
    prefix = char_start(after, prefix);
    std::size_t suffix = 0;
    while (suffix < shortest - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    std::size_t suffix_start = after.size() - suffix;
    while (suffix_start < after.size() && (static_cast<unsigned char>(after[suffix_start]) & 0xC0) == 0x80)
        ++suffix_start;

    const std::string_view head = after.substr(0, prefix);
    const std::string_view inserted = after.substr(prefix, suffix_start - prefix);
    const std::string_view tail = after.substr(suffix_start);
    const std::size_t kept = characters(head) + characters(tail);
    const std::size_t room = limit > kept ? limit - kept : 0;
    LimitedText out;
    out.text = std::string(head) + std::string(inserted.substr(0, prefix_bytes(inserted, room))) + std::string(tail);
    out.cursor = head.size() + prefix_bytes(inserted, room);
    if (characters(out.text) > limit) {
        // The edit shortened nothing it could give back (the text was too
        // long before it): keep the first `limit` characters.
        out.text.resize(prefix_bytes(out.text, limit));
        out.cursor = std::min(out.cursor, out.text.size());
    }
    return out;
}

}  // namespace snakko::ui
