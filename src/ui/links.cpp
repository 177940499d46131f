/*
 * Finds web addresses in a text and turns one, as written, into the address to open. find_links
 * steps through the text by characters; where a known prefix starts a word it runs on to a
 * terminator, trims the tail and records a byte range. link_address works on one address at a time
 * and needs no scan before it. Both compare prefixes with ASCII case folded and hold to
 * MAX_LINK_BYTES.
 */
#include "ui/links.hpp"

#include "irc/unicode.hpp"

#include <array>

namespace snakko::ui {
namespace {

constexpr std::string_view HTTP = "http://";
constexpr std::string_view HTTPS = "https://";
constexpr std::string_view WWW = "www.";

bool starts_with_folded(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && irc::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// A length of 0 counts as one byte, so the scanning loops advance past ill-formed UTF-8 too.
std::size_t char_length(std::string_view text, std::size_t at) noexcept {
    const std::size_t length = irc::utf8_char_length(text, at);
    return length == 0 ? 1 : length;
}

bool is_letter_or_digit(std::string_view text, std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80)
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    const std::size_t length = irc::utf8_char_length(text, at);
    return length > 0 && irc::all_letters_or_digits(text.substr(at, length), {});
}

// Quotation marks end an address as a space does; they are not part of one
// in anything people paste into a chat.
constexpr std::array<std::string_view, 7> QUOTES = {"\u00ab", "\u00bb", "\u201c", "\u201d", "\u201e", "\u2018",
                                                    "\u2019"};

// `at` must be inside the text. An ill-formed byte does not end an address.
bool ends_address(std::string_view text, std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b <= 0x20 || b == 0x7f || b == '<' || b == '>' || b == '"')
        return true;
    if (b < 0x80)
        return false;
    const std::string_view rest = text.substr(at);
    for (std::string_view q : QUOTES)
        if (rest.starts_with(q))
            return true;
    const std::size_t length = irc::utf8_char_length(text, at);
    return length > 0 && irc::contains_white_space(text.substr(at, length));
}

// An address starts a word: "xhttp://" and "bob@www.x.dk" hold none.
bool starts_word(std::string_view text, std::size_t at) {
    if (at == 0)
        return true;
    std::size_t before = at - 1;
    while (before > 0 && at - before < 4 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80)
        --before;
    if (irc::utf8_char_length(text, before) != at - before)
        before = at - 1;
    if (is_letter_or_digit(text, before))
        return false;
    return std::string_view("@._-/:").find(text[before]) == std::string_view::npos;
}

std::size_t prefix_length(std::string_view rest) noexcept {
    if (starts_with_folded(rest, HTTPS))
        return HTTPS.size();
    if (starts_with_folded(rest, HTTP))
        return HTTP.size();
    if (starts_with_folded(rest, WWW))
        return WWW.size();
    return 0;
}

std::size_t count(std::string_view text, char c) noexcept {
    std::size_t n = 0;
    for (char ch : text)
        n += ch == c;
    return n;
}

// Drops what ends the sentence rather than the address.
std::string_view trim_end(std::string_view link) {
    for (;;) {
        if (link.empty())
            return link;
        if (link.ends_with("\u2026")) {
            // The ellipsis is three bytes in UTF-8 and has to go whole.
            link.remove_suffix(3);
            continue;
        }
        const char last = link.back();
        if (std::string_view(".,;:!?'*").find(last) != std::string_view::npos) {
            link.remove_suffix(1);
            continue;
        }
        constexpr std::string_view OPENING = "([{";
        constexpr std::string_view CLOSING = ")]}";
        const std::size_t bracket = CLOSING.find(last);
        const bool unopened = bracket != std::string_view::npos && count(link, OPENING[bracket]) < count(link, last);
        if (!unopened)
            return link;
        link.remove_suffix(1);
    }
}

}  // namespace

chat::TextRanges find_links(std::string_view text) {
    chat::TextRanges found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t prefix = prefix_length(text.substr(at));
        if (prefix == 0 || !starts_word(text, at)) {
            at += char_length(text, at);
            continue;
        }
        std::size_t end = at + prefix;
        while (end < text.size() && !ends_address(text, end))
            end += char_length(text, end);
        const std::string_view link = trim_end(text.substr(at, end - at));
        // Something that names a host follows the prefix.
        const bool named = link.size() > prefix && (is_letter_or_digit(link, prefix) || link[prefix] == '[');
        if (named && link.size() <= MAX_LINK_BYTES)
            found.push_back({at, at + link.size()});
        // Goes on from the untrimmed end, so the dropped tail is not searched again.
        at = end;
    }
    return found;
}

std::optional<std::string> link_address(std::string_view link) {
    if (link.size() > MAX_LINK_BYTES || link.empty())
        return std::nullopt;
    // The bytes are read as unsigned, so those of "å" lie above 0x7f and pass; as negative values
    // they would be refused as control characters.
    for (unsigned char b : link)
        if (b <= 0x20 || b == 0x7f)
            return std::nullopt;
    if (starts_with_folded(link, WWW))
        return std::string(HTTPS) + std::string(link);
    for (std::string_view scheme : {HTTPS, HTTP})
        if (starts_with_folded(link, scheme) && link.size() > scheme.size())
            return std::string(scheme) + std::string(link.substr(scheme.size()));
    return std::nullopt;
}

LinkOpener system_link_opener() {
    return [](const std::string& address) { open_in_browser(address); };
}

}  // namespace snakko::ui
