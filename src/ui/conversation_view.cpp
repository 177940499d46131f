/*
 * Computes what the conversation view shows as plain values, without any drawing calls. Several
 * functions map a line, a member or a target straight to text, tones or groups. MemberIndex and
 * LineHeights instead keep results between frames and compare them with the current data before
 * using them. MemberIndex rebuilds its rows and nick lookup together when the list no longer
 * matches; for LineHeights, prepare realigns the entries with the log before height and store
 * address them by index.
 */
#include "ui/conversation_view.hpp"

#include "irc/unicode.hpp"
#include "ui/dialogs.hpp"

#include <array>

namespace snakko::ui {

bool q_is_service(const net::ConnectionTarget& target) noexcept { return chat::is_snakko_target(target); }

// nick must come without its prefixes, since the comparison is exact: "@Q" does not match.
bool is_service_q(const chat::ChatConnection& c, std::string_view nick) noexcept {
    return nick == irc::SERVICE_NICK && q_is_service(c.target);
}

// c.selected must be a valid index, because the conversation's name is read from it once the first
// two tests pass.
bool shows_welcome(bool irc_view, const chat::ChatConnection& c) noexcept {
    return !irc_view && chat::is_snakko_target(c.target) && c.conversations[c.selected].name == HOUSE_CHANNEL;
}

std::string shared_server_host() {
    std::string_view url = net::SHARED_SERVER_URL;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    const auto endpoint = net::parse_host_port(url.substr(0, url.find('/')), 443);
    return endpoint ? endpoint->host : std::string(url.substr(0, url.find('/')));
}

std::string welcome_note(const net::ConnectionTarget& target) {
    if (std::holds_alternative<net::Local>(target))
        return "Her mødes alle på den lokale server.";
    if (std::holds_alternative<net::Shared>(target))
        return "Du er på " + shared_server_host() + " \u00b7 Alle i kanalen kan læse med.";
    return {};
}

bool continues_run(const chat::ChatLine& previous, const chat::ChatLine& line) noexcept {
    return !line.sender.empty() && previous.sender == line.sender && previous.time == line.time;
}

// Gives two runs for a system line and three for a message, which fits the inline capacity of
// LineLabel, so the list itself needs no heap storage.
LineLabel line_label(const chat::ChatLine& line) {
    LineLabel label;
    label.push_back({"[" + line.time + "]  ", Tone::Muted});
    if (!line.sender.empty())
        label.push_back({"<" + line.sender + "> ", Tone::Sender});
    const Tone text = !line.sender.empty() ? Tone::Text : line.text.starts_with('!') ? Tone::Error : Tone::Muted;
    label.push_back({line.text, text});
    return label;
}

// The cast relies on member_rank numbering its results like MemberGroup, 0 to 2; member_rows also
// uses the rank as an array index.
MemberGroup member_group(std::string_view member) noexcept {
    return static_cast<MemberGroup>(chat::member_rank(member));
}

std::string_view group_heading(MemberGroup group) noexcept {
    switch (group) {
    case MemberGroup::Operators:
        return "@  OP";
    case MemberGroup::Voiced:
        return "+  VOICE";
    case MemberGroup::Others:
        return "BRUGERE";
    }
    return {};
}

std::vector<MemberRow> member_rows(std::span<const std::string> members) {
    std::array<std::size_t, 3> counts{};
    for (const std::string& m : members)
        ++counts[chat::member_rank(m)];
    std::vector<MemberRow> rows;
    rows.reserve(members.size() + 3);
    // One pass over the list for each group that has members keeps list order within it. Members
    // with ranks 2, 0, 2 give the rows heading, 1, heading, 0, 2.
    for (std::size_t g = 0; g < counts.size(); ++g) {
        if (counts[g] == 0)
            continue;
        const auto group = static_cast<MemberGroup>(g);
        rows.push_back({group, MemberRow::NO_MEMBER});
        for (std::size_t i = 0; i < members.size(); ++i)
            if (static_cast<std::size_t>(chat::member_rank(members[i])) == g)
                rows.push_back({group, i});
    }
    return rows;
}

bool MemberIndex::current(const chat::Conversation& conversation) const noexcept {
    // A list never changed has revision 0 whatever it holds, so only a
    // revision the chat model gave out identifies a list. The buffer check
    // keeps the views into a copied list from outliving the original.
    return revision_ != 0 && conversation.members_revision == revision_ &&
           conversation.members.data() == built_from_ && conversation.members.size() == size_;
}

void MemberIndex::update(const chat::Conversation& conversation) {
    if (current(conversation))
        return;
    revision_ = conversation.members_revision;
    built_from_ = conversation.members.data();
    size_ = conversation.members.size();
    rows_ = member_rows(conversation.members);
    first_by_nick_.clear();
    first_by_nick_.reserve(size_);
    // try_emplace leaves an existing key alone, so the first of two members with the same stripped
    // nick wins, as in the scan in display_name. The keys are views into the conversation's
    // strings, not copies.
    for (std::size_t i = 0; i < size_; ++i)
        first_by_nick_.try_emplace(chat::strip_prefixes(conversation.members[i]), i);
}

bool MemberIndex::lists(const chat::Conversation& conversation, std::string_view nick) {
    update(conversation);
    return first_by_nick_.contains(nick);
}

// Being const, this cannot rebuild an outdated index and scans the list instead. The returned view
// points into the conversation or is sender itself, so it must not outlive them.
std::string_view MemberIndex::display_name(const chat::Conversation& conversation, std::string_view sender) const {
    if (current(conversation)) {
        const auto it = first_by_nick_.find(sender);
        return it == first_by_nick_.end() ? sender : std::string_view(conversation.members[it->second]);
    }
    for (const std::string& m : conversation.members)
        if (chat::strip_prefixes(m) == sender)
            return m;
    return sender;
}

// Entries are matched to lines by position. With A, B, C measured and A dropped from the log,
// popping A moves B to index 0, where its height is found again. If no entry equals the first
// line, all are popped.
void LineHeights::prepare(const std::deque<chat::ChatLine>& lines, float width, bool irc_view, float scale) {
    if (width != width_ || irc_view != irc_view_ || scale != scale_) {
        entries_.clear();
        width_ = width;
        irc_view_ = irc_view;
        scale_ = scale;
    }
    // The log drops its oldest lines: the entries of the lines before the
    // current first one go. Each entry is still checked against its line.
    while (!entries_.empty() && (lines.empty() || entries_.front().line != lines.front()))
        entries_.pop_front();
    if (entries_.size() > lines.size())
        entries_.resize(lines.size());
}

// nullopt means the line has to be measured again. A changed continuation counts too, since a row
// that continues a run is drawn without avatar and header.
std::optional<float> LineHeights::height(std::size_t index, const chat::ChatLine& line, bool continuation) const {
    if (index >= entries_.size())
        return std::nullopt;
    const Entry& e = entries_[index];
    if (e.continuation != continuation || e.line != line)
        return std::nullopt;
    return e.height;
}

// An existing entry is overwritten and the next index is appended; a larger index is ignored, as
// it would leave a gap.
void LineHeights::store(std::size_t index, const chat::ChatLine& line, bool continuation, float height) {
    if (index < entries_.size())
        entries_[index] = {line, continuation, height};
    else if (index == entries_.size())
        entries_.push_back({line, continuation, height});
}

std::string member_click_command(const chat::ChatConnection& c, std::string_view member) {
    if (!offers_member_menu(c, member))
        return {};
    return "/query " + std::string(chat::strip_prefixes(member));
}

std::string input_placeholder(const chat::ChatConnection& c) {
    if (c.selected == 0)
        return "Skriv en kommando \u2026";
    const std::string& name = c.conversations[c.selected].name;
    return (chat::is_channel_name(name) ? "Skriv i " : "Skriv til ") + name + " \u2026";
}

std::string paste_as_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        // Tested before the single '\r', otherwise "\r\n" would become two spaces.
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            i += 2;
        } else if (ch == '\r' || ch == '\n' || ch == '\t' || ch == '\v' || ch == '\f') {
            out += ' ';
            ++i;
        } else if (text.substr(i).starts_with("\u0085") || text.substr(i).starts_with("\u2028") ||
                   text.substr(i).starts_with("\u2029")) {
            // NEL and the Unicode line and paragraph separators.
            out += ' ';
            // In UTF-8, NEL takes two bytes and begins with C2, while the other two separators
            // take three and begin with E2.
            i += text[i] == '\xc2' ? 2 : 3;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept {
    std::size_t at = 0;
    for (std::size_t n = 0; n < max_chars && at < text.size(); ++n) {
        // A length of 0 is counted as one character of one byte, so the loop still advances.
        // Stepping by whole characters keeps the cut from splitting one: "æb" with a limit of 1
        // gives the two bytes of "æ".
        const std::size_t length = irc::utf8_char_length(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

}  // namespace snakko::ui
