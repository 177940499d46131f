/*
 * Prepares what the conversation view shows, without drawing anything. shown_line flattens a chat
 * line into one text with styled runs and link ranges, using LineBuilder. LineHeights remembers
 * measured heights by line index: prepare aligns its entries with the log, height looks one up,
 * and store fills in what was missing. member_rows sorts members under group headings, and
 * MemberIndex keeps those rows and a nick lookup until the member list changes. Smaller functions
 * supply the texts around the conversation and cut or flatten strings.
 */
#include "ui/conversation_view.hpp"

#include "irc/unicode.hpp"
#include "ui/dialogs.hpp"
#include "ui/links.hpp"

#include <algorithm>
#include <array>

namespace snakko::ui {

bool q_is_service(const net::ConnectionTarget& target) noexcept { return chat::is_snakko_target(target); }

// The comparison is exact and tied to the target, so a user called Q on an ordinary IRC network is
// not taken for the service.
bool is_service_q(const chat::ChatConnection& c, std::string_view nick) noexcept {
    return nick == irc::SERVICE_NICK && q_is_service(c.target);
}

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

// Times are compared as stored, so the same sender starts a new run as soon as the time text
// differs. Lines without a sender never continue a run.
bool continues_run(const chat::ChatLine& previous, const chat::ChatLine& line) noexcept {
    return !line.sender.empty() && previous.sender == line.sender && previous.time == line.time;
}

namespace {

// Each run is a half-open byte range of out.text. Since add is the one place that appends text and
// records its run with it, the runs lie end to end and cover the whole text.
struct LineBuilder {
    ShownLine& out;

    void add(std::string_view text, Tone tone, Part part, bool bold = false, std::int16_t link = -1) {
        const auto begin = static_cast<std::uint32_t>(out.text.size());
        out.text += text;
        out.runs.push_back({begin, static_cast<std::uint32_t>(out.text.size()), tone, part, bold, link, {}, false});
    }
    // Adds a run whose copied form differs from what is shown. `replaced` marks that copied_as
    // counts, whatever text it holds.
    void gap(std::string_view shown, std::string_view copied, Tone tone, Part part) {
        add(shown, tone, part);
        out.runs.back().copied_as = copied;
        out.runs.back().replaced = true;
    }

    // The text in its tone, its addresses as links and, in a line that
    // names the own nick, the nick in bold. A nick inside an address stays
    // part of the address.
    void body(std::string_view text, Tone tone, Part part, std::string_view own_nick) {
        const chat::TextRanges links = find_links(text);
        const std::size_t base = out.text.size();
        // find_links counts from the start of `text`; `base` moves the ranges to positions in
        // out.text, where a time and a sender may already stand before it.
        for (const chat::TextRange& r : links)
            out.links.push_back({base + r.begin, base + r.end});
        chat::TextRanges bold;
        if (out.mention)
            for (const chat::TextRange& m : chat::find_mentions(text, own_nick))
                if (std::none_of(links.begin(), links.end(),
                                 [&](const chat::TextRange& r) { return m.begin < r.end && r.begin < m.end; }))
                    bold.push_back(m);
        // Cuts the text at the next link or nick, whichever comes first; NONE is larger than any
        // position, so a used-up list never wins. With "hi bob" and a mention at 3 to 6, the runs
        // are plain 0 to 3 and bold 3 to 6. Both lists must be in ascending order, as each is
        // walked only once.
        constexpr std::size_t NONE = std::string_view::npos;
        std::size_t at = 0;
        std::size_t link = 0;
        std::size_t nick = 0;
        while (at < text.size()) {
            const std::size_t link_at = link < links.size() ? links[link].begin : NONE;
            const std::size_t nick_at = nick < bold.size() ? bold[nick].begin : NONE;
            if (link_at == at) {
                // `link` also serves as the index into out.links, which holds because shown_line
                // clears that list and calls body once per line.
                add(text.substr(at, links[link].end - at), Tone::Link, part, false, static_cast<std::int16_t>(link));
                at = links[link++].end;
            } else if (nick_at == at) {
                add(text.substr(at, bold[nick].end - at), tone, part, true);
                at = bold[nick++].end;
            } else {
                const std::size_t end = std::min({link_at, nick_at, text.size()});
                add(text.substr(at, end - at), tone, part);
                at = end;
            }
        }
        // An empty text still gets a run, so that body_start finds one in a message row too.
        if (text.empty())
            add({}, tone, part);
    }
};

}  // namespace

// Index of the first run that is not heading: 4 for a message with name and time (two visible and
// two hidden runs), 0 for a continuation or a log row. Without such a run it equals runs.size().
std::size_t ShownLine::body_start() const noexcept {
    std::size_t i = 0;
    while (i < runs.size() && runs[i].part != Part::Body && runs[i].part != Part::Label)
        ++i;
    return i;
}

bool is_message_row(const chat::ChatLine& line, bool irc_view) noexcept { return !irc_view && !line.sender.empty(); }

void shown_line(const chat::ChatLine& line, const LineLook& look, ShownLine& out) {
    out.text.clear();
    out.runs.clear();
    out.links.clear();
    // Must be set before body runs, which looks for the own nick only in a line marked as a
    // mention.
    out.mention = line.mention;
    LineBuilder b{out};
    if (is_message_row(line, look.irc_view)) {
        if (!look.continuation) {
            b.add(look.name, Tone::Sender, Part::Name);
            // Nothing is shown here, but a copy gets a line break, which puts name, time and text
            // on lines of their own.
            b.gap({}, "\n", Tone::Muted, Part::Hidden);
            b.add(line.time, Tone::Muted, Part::Time);
            b.gap({}, "\n", Tone::Muted, Part::Hidden);
        }
        b.body(line.text, Tone::Text, Part::Body, look.own_nick);
        return;
    }
    // In a log row every run is a Label, the text included, so it has no separate heading.
    b.add("[" + line.time + "]", Tone::Muted, Part::Label);
    b.gap("  ", " ", Tone::Muted, Part::Label);
    if (!line.sender.empty())
        b.add("<" + line.sender + "> ", Tone::Sender, Part::Label);
    // A leading '!' means an error only in a line without sender; what a user writes keeps the
    // Text tone.
    const Tone text = !line.sender.empty() ? Tone::Text : line.text.starts_with('!') ? Tone::Error : Tone::Muted;
    b.body(line.text, text, Part::Label, look.own_nick);
}

// Turns a running line number into an index into the lines still kept. With 100 as the first kept
// number, 130 gives 30, while 90, already dropped, gives 0. A mark at or past lines_stored has no
// new line behind it yet.
std::optional<std::size_t> new_lines_index(const chat::Conversation& conversation) noexcept {
    if (!conversation.new_lines_from || *conversation.new_lines_from >= conversation.lines_stored ||
        conversation.lines.empty())
        return std::nullopt;
    const std::uint64_t first = chat::first_line_number(conversation);
    return static_cast<std::size_t>(*conversation.new_lines_from > first ? *conversation.new_lines_from - first : 0);
}

// The cast needs member_rank and the enumerators to keep the same order; member_rows depends on it
// as well.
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
    // Counted first so that a group without members gets no heading. The ranks index this array
    // and must stay below 3.
    std::array<std::size_t, 3> counts{};
    for (const std::string& m : members)
        ++counts[chat::member_rank(m)];
    std::vector<MemberRow> rows;
    rows.reserve(members.size() + 3);
    for (std::size_t g = 0; g < counts.size(); ++g) {
        if (counts[g] == 0)
            continue;
        const auto group = static_cast<MemberGroup>(g);
        rows.push_back({group, MemberRow::NO_MEMBER});
        // Rows hold positions in `members`, whose order is kept within a group: for "@a", "b",
        // "@c" the operators' heading is followed by 0 and 2, the others' by 1.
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
    // try_emplace keeps the earliest entry when two strip to the same nick, which agrees with the
    // linear search in display_name.
    for (std::size_t i = 0; i < size_; ++i)
        first_by_nick_.try_emplace(chat::strip_prefixes(conversation.members[i]), i);
}

bool MemberIndex::lists(const chat::Conversation& conversation, std::string_view nick) {
    update(conversation);
    return first_by_nick_.contains(nick);
}

// Being const, this cannot refresh the index, so a stale one is passed over for a search through
// the list. The result is a view into the member list or of `sender` itself and lasts no longer
// than they do.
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

void LineHeights::prepare(const std::deque<chat::ChatLine>& lines, float width, bool irc_view, float scale,
                          std::string_view own_nick) {
    // Each of these can change how a line wraps, the own nick because it is set in bold, so all
    // heights are measured anew.
    if (width != width_ || irc_view != irc_view_ || scale != scale_ || own_nick != own_nick_) {
        entries_.clear();
        width_ = width;
        irc_view_ = irc_view;
        scale_ = scale;
        own_nick_ = own_nick;
    }
    // The log drops its oldest lines: the entries of the lines before the
    // current first one go. Each entry is still checked against its line.
    while (!entries_.empty() && (lines.empty() || entries_.front().line != lines.front()))
        entries_.pop_front();
    if (entries_.size() > lines.size())
        entries_.resize(lines.size());
}

// No value means that the caller has to measure the row and store it. The continuation flag is
// compared because a row without name and time has another height.
std::optional<float> LineHeights::height(std::size_t index, const chat::ChatLine& line, bool continuation) const {
    if (index >= entries_.size())
        return std::nullopt;
    const Entry& e = entries_[index];
    if (e.continuation != continuation || e.line != line)
        return std::nullopt;
    return e.height;
}

// An index beyond the end is ignored, since a gap would break the match between entries and lines:
// with 3 entries, 3 appends and 5 does nothing. New rows are therefore stored in ascending order.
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
        // Tested before the single '\r', so that a CR LF pair becomes one space; two separate line
        // feeds become two.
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
            // In UTF-8, U+0085 takes two bytes and begins with C2; the other two take three.
            i += text[i] == '\xc2' ? 2 : 3;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

// A byte that starts no valid character counts as one, so the loop always moves on. The first 2
// characters of "æbc" are 3 bytes. The result is a view into `text`.
std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept {
    std::size_t at = 0;
    for (std::size_t n = 0; n < max_chars && at < text.size(); ++n) {
        const std::size_t length = irc::utf8_char_length(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

}  // namespace snakko::ui
