/*
 * Updates one server's chat state: it stores lines, keeps unread counters and the reading
 * position, orders members and hands outgoing lines to the network queue. Incoming and own
 * messages go through add_message, which finds or creates the conversation and stores the line
 * with push_line; notices take the shorter way through notify into the selected conversation.
 * Conversations are addressed by their index in one vector, so opening or removing one can make
 * earlier references stale, and removal also shifts later indexes. The constructor puts Status at
 * index 0, and remove_conversation refuses that index, so the selection has somewhere to fall back
 * to.
 */
#include "chat/model.hpp"

#include "base/random.hpp"
#include "irc/line.hpp"
#include "irc/unicode.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

namespace snakko::chat {
namespace {

constexpr std::string_view MEMBER_PREFIXES = "~&@%+";
// An IRC line may take 512 bytes with its closing CR LF, which leaves 510 for the content.
constexpr std::size_t MAX_LINE_BYTES = 510;
constexpr std::string_view NICK_PUNCTUATION = "-[]\\^_`{|}";

// A character a nick may go on with: the nick characters of IRC, and letters
// and digits of any script (so "anna" is not named in "annabel" or "annaæ").
bool continues_nick(std::string_view text, std::size_t at) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the ASCII test below.
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
        const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        return alnum || NICK_PUNCTUATION.find(static_cast<char>(b)) != std::string_view::npos;
    }
    const std::size_t length = irc::utf8_char_length(text, at);
    return length > 0 && irc::all_letters_or_digits(text.substr(at, length), {});
}

// The start of the character that ends right before `at`.
std::size_t previous_char(std::string_view text, std::size_t at) {
    // Needs at > 0. Steps back over UTF-8 continuation bytes (10xxxxxx), up to four bytes in all:
    // with "æ" (C3 A6) before at = 2, start goes from 1 to 0, and the length 2 matches. If the
    // length does not match, the last byte alone is taken as the character.
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return irc::utf8_char_length(text, start) == at - start ? start : at - 1;
}

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    if (localtime_s(&parts, &now) != 0)
        return "--:--";
#else
    if (localtime_r(&now, &parts) == nullptr)
        return "--:--";
#endif
    // "HH:MM" and its terminating NUL need six bytes; strftime returns the count without the NUL.
    std::array<char, 8> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%H:%M", &parts);
    return std::string(buffer.data(), n);
}

}  // namespace

ChatConnection ChatConnection::start(net::ConnectionTarget target, std::string nick, net::RepaintHandle repaint) {
    // The task is started while target and nick still hold their values; the next line moves them
    // away.
    net::ConnectionEnds ends = net::start_connection(target, nick, std::move(repaint));
    return ChatConnection(std::move(target), std::move(nick), std::move(ends));
}

ChatConnection::ChatConnection(net::ConnectionTarget target_, std::string nick_, net::ConnectionEnds ends)
    : nick(std::move(nick_)),
      target(std::move(target_)),
      commands(std::move(ends.commands)),
      events(std::move(ends.events)) {
    // Status must exist from the start: selected begins at 0, and notify indexes the vector with
    // it unchecked.
    Conversation status;
    status.name = std::string(STATUS);
    push_line(status, {}, "Forbinder til serveren \u2026");
    conversations.push_back(std::move(status));
}

bool is_snakko_target(const net::ConnectionTarget& target) noexcept {
    return !std::holds_alternative<net::Irc>(target);
}

bool is_channel_name(std::string_view name) noexcept {
    return !name.empty() && (name.front() == '#' || name.front() == '&');
}

std::string_view strip_prefixes(std::string_view member) noexcept {
    // Skips a whole run of prefixes, so "@+anna" gives "anna" and "@" alone gives an empty view.
    // The result points into the argument and must not outlive it.
    const std::size_t start = member.find_first_not_of(MEMBER_PREFIXES);
    return start == std::string_view::npos ? std::string_view{} : member.substr(start);
}

int member_rank(std::string_view member) noexcept {
    // Only the first character decides: "@+anna" ranks 0, "+anna" 1, and "anna" or an empty entry
    // 2.
    if (member.empty())
        return 2;
    switch (member.front()) {
    case '&':
    case '@':
    case '~':
        return 0;
    case '%':
    case '+':
        return 1;
    default:
        return 2;
    }
}

void sort_members(std::vector<std::string>& members) {
    struct Keyed {
        int rank;
        std::string key;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(members.size());
    // Braced initialisers are evaluated left to right, so rank and key are read before the name is
    // moved out of m.
    for (std::string& m : members)
        keyed.push_back({member_rank(m), irc::ascii_lower(m), std::move(m)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.key < b.key;
    });
    members.clear();
    // Only exact repeats next to each other are dropped; "@anna" and "anna" have different ranks
    // and both stay.
    for (Keyed& k : keyed)
        if (members.empty() || members.back() != k.name)
            members.push_back(std::move(k.name));
}

bool member_matches(std::string_view member, std::string_view nick) noexcept {
    return irc::ascii_iequals(strip_prefixes(member), nick);
}

std::uint64_t new_conversation_id() noexcept {
    // Only the uniqueness of the number matters and no other memory is ordered by it, so relaxed
    // order is enough.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void members_changed(Conversation& conversation) noexcept {
    // Interface thread only, but one counter for every connection keeps the
    // revisions of different conversations apart.
    static std::atomic<std::uint64_t> last{0};
    // fetch_add returns the old value, so the first revision is 1 and 0 stays reserved for a list
    // that never changed.
    conversation.members_revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool is_joined(const ChatConnection& c, const Conversation& conversation) noexcept {
    return std::any_of(conversation.members.begin(), conversation.members.end(),
                       [&](const std::string& m) { return member_matches(m, c.nick); });
}

bool is_acceptable_nick(const net::ConnectionTarget& target, std::string_view nick) noexcept {
    if (is_snakko_target(target))
        return irc::is_valid_nick(nick);
    // It must fit the NICK line that a new connection sends.
    if (nick.empty() || nick.size() > MAX_LINE_BYTES - std::string_view("NICK ").size())
        return false;
    // The explicit length 4 keeps the NUL in the set; without it the view would end before that
    // character.
    return nick.find_first_of(std::string_view(" \r\n\0", 4)) == std::string_view::npos;
}

std::string temporary_nick() {
    std::array<std::byte, 4> bytes{};
    std::uint32_t value = 0;
    if (secure_random(bytes)) {
        for (std::byte b : bytes)
            value = (value << 8) | static_cast<std::uint32_t>(b);
    } else {
        value = std::random_device{}();
    }
    // The remainder has at most six digits and is padded with zeros, so 42 becomes "nord000042";
    // eight bytes hold the digits and the NUL.
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%06u", static_cast<unsigned>(value % 1000000u));
    return "nord" + std::string(digits.data());
}


TextRanges find_mentions(std::string_view text, std::string_view nick) {
    TextRanges found;
    // An empty nick would match at every position, and the step back at the end of the loop would
    // then keep it from advancing.
    if (nick.empty() || text.size() < nick.size())
        return found;
    for (std::size_t at = 0; at + nick.size() <= text.size(); ++at) {
        if (!irc::ascii_iequals(text.substr(at, nick.size()), nick))
            continue;
        // For "anna" in "hej anna!", at is 4 and end is 8; the space and the "!" let it count as
        // {4, 8}. In "hannah" the match at 1 has an "h" before it and is skipped.
        const std::size_t end = at + nick.size();
        const bool joined_before = at > 0 && continues_nick(text, previous_char(text, at));
        const bool joined_after = end < text.size() && continues_nick(text, end);
        if (joined_before || joined_after)
            continue;
        found.push_back({at, end});
        // With the loop's own increment the search goes on at end, so ranges come in order and do
        // not overlap.
        at = end - 1;
    }
    return found;
}

bool mentions_nick(std::string_view text, std::string_view nick) { return !find_mentions(text, nick).empty(); }

void push_line(Conversation& conversation, std::string sender, std::string text, bool mention) {
    while (conversation.lines.size() >= MAX_LINES)
        conversation.lines.pop_front();
    conversation.lines.push_back(ChatLine{local_time_now(), std::move(sender), std::move(text), mention});
    ++conversation.lines_stored;
}

std::uint64_t first_line_number(const Conversation& conversation) noexcept {
    // Dropping old lines leaves lines_stored alone: after 503 stored lines with 500 kept, the
    // first one has number 3.
    return conversation.lines_stored - conversation.lines.size();
}

void note_view(Conversation& conversation, bool shown, bool looked_at) {
    if (conversation.was_shown && !shown)
        conversation.new_lines_from.reset();
    if (looked_at) {
        // Must run before lines_seen is updated below. With 10 lines seen and 13 stored, the mark
        // becomes 10, the number of the first new line, as numbers count from 0. A mark already
        // set stays where it is.
        const bool back = !conversation.was_looked_at && conversation.lines_seen &&
                          conversation.lines_stored > *conversation.lines_seen;
        if (back && !conversation.new_lines_from)
            conversation.new_lines_from = conversation.lines_seen;
        conversation.lines_seen = conversation.lines_stored;
    }
    // Saved last, because the tests above compare this frame with the one before.
    conversation.was_shown = shown;
    conversation.was_looked_at = looked_at;
}

void mark_read(Conversation& conversation) noexcept {
    conversation.unread = 0;
    conversation.mentions = 0;
}

bool same_name(const ChatConnection& c, std::string_view a, std::string_view b) {
    if (irc::ascii_iequals(a, b))
        return true;
    // Outside ASCII only channel names fold, and only on these servers: "#Æble" and "#æble" are
    // one channel here but two on Irc.
    if (!is_snakko_target(c.target) || !is_channel_name(a) || !is_channel_name(b))
        return false;
    // Lower-casing would turn broken bytes into U+FFFD and so make them equal.
    return irc::is_valid_utf8(a) && irc::is_valid_utf8(b) && irc::to_lower(a) == irc::to_lower(b);
}

std::optional<std::size_t> find_conversation(const ChatConnection& c, std::string_view name) {
    for (std::size_t i = 1; i < c.conversations.size(); ++i)
        if (same_name(c, c.conversations[i].name, name))
            return i;
    return std::nullopt;
}

std::size_t open_conversation(ChatConnection& c, std::string_view name) {
    if (auto found = find_conversation(c, name))
        return *found;
    Conversation fresh;
    fresh.name = std::string(name);
    // May reallocate the vector, so references to conversations taken before this call must not be
    // used after it. The new conversation is not selected.
    c.conversations.push_back(std::move(fresh));
    return c.conversations.size() - 1;
}

void add_message(ChatConnection& c, std::string_view name, std::string sender, std::string text) {
    const std::size_t index = open_conversation(c, name);
    Conversation& conversation = c.conversations[index];

    // The literal is split because a hex escape takes every hex digit after it, and the "A" of
    // ACTION is one.
    constexpr std::string_view ACTION_PREFIX = "\x01" "ACTION ";
    // Prefix and closing byte make nine bytes, the least for which the length computed below
    // cannot wrap. A text of exactly nine gives an empty body.
    const bool action = text.size() >= ACTION_PREFIX.size() + 1 && std::string_view(text).starts_with(ACTION_PREFIX) &&
                        text.back() == '\x01';
    std::string_view body(text);
    if (action)
        body = body.substr(ACTION_PREFIX.size(), body.size() - ACTION_PREFIX.size() - 1);

    // Worked out before sender is moved into the stored line, since the last step still needs it.
    const bool own = irc::ascii_iequals(sender, c.nick);
    const bool from_other = !sender.empty() && !own;
    const bool mention = from_other && mentions_nick(body, c.nick);
    // Own messages count too when their conversation is not selected; send_message then selects
    // it, which clears the counters.
    if (!sender.empty() && (index != c.selected || c.inactive)) {
        ++conversation.unread;
        if (mention)
            ++conversation.mentions;
    }
    if (mention || (from_other && index != 0 && !is_channel_name(conversation.name)))
        c.attention = true;

    // An action is stored without a sender, its name written into the text as in "* anna vinker".
    if (action)
        push_line(conversation, {}, "* " + sender + " " + std::string(body), mention);
    else
        push_line(conversation, std::move(sender), std::move(text), mention);
    // Writing in a conversation reads it: what came before is no longer new.
    if (own) {
        conversation.lines_seen = conversation.lines_stored;
        conversation.new_lines_from.reset();
    }
}

void notify(ChatConnection& c, std::string text) {
    push_line(c.conversations[c.selected], {}, std::move(text));
}

bool send_line(ChatConnection& c, std::string line) {
    // Checked before queueing; on false nothing was queued, and send_message relies on that to
    // avoid showing an unsent message.
    if (line.size() > MAX_LINE_BYTES || !irc::is_writable_line(line)) {
        notify(c, "Linjen er for lang eller indeholder ugyldige tegn.");
        return false;
    }
    if (!c.commands.try_send(std::move(line))) {
        notify(c, "Kan ikke sende til serveren.");
        return false;
    }
    return true;
}

void select_conversation(ChatConnection& c, std::size_t index) {
    if (index >= c.conversations.size())
        return;
    c.selected = index;
    mark_read(c.conversations[index]);
    // Browsing starts again from the newest history entry in the conversation just selected.
    c.history_cursor = 0;
}

void remove_conversation(ChatConnection& c, std::size_t index) {
    if (index == 0 || index >= c.conversations.size())
        return;
    c.conversations.erase(c.conversations.begin() + static_cast<std::ptrdiff_t>(index));
    // With 3 selected, removing 1 gives 2, the same conversation in its new place; removing the
    // selected one moves to its left neighbour. As index is at least 1, the subtraction cannot
    // wrap.
    if (c.selected >= index)
        select_conversation(c, c.selected - 1);
}

}  // namespace snakko::chat
