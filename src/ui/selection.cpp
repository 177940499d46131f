/*
 * Ties the pointer to text: hit_test turns a point into a byte offset, and press_text, drag_text
 * and release_text, called in that order, keep the selection in the window. The selection stores
 * line numbers and offsets, not text. shown_line_at builds a line again when its text is needed,
 * and copy_of takes the selected part from it. Lines go by number rather than by index, and a
 * number outside those still held yields nothing.
 */
#include "ui/selection.hpp"

#include "irc/unicode.hpp"
#include "ui/links.hpp"
#include "ui/window_state.hpp"

#include <algorithm>
#include <limits>

namespace snakko::ui {
namespace {

std::size_t char_length(std::string_view text, std::size_t at) noexcept {
    const std::size_t length = irc::utf8_char_length(text, at);
    return length == 0 ? 1 : length;
}

// `at` must be above 0. In "aå" the character before offset 3 starts at 1; bytes that form no
// whole character are stepped over one at a time.
std::size_t previous_char(std::string_view text, std::size_t at) noexcept {
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return irc::utf8_char_length(text, start) == at - start ? start : at - 1;
}

// Letters and digits of any script and the characters of nicks but the
// brackets, so a double click takes "blåbærgrød" or "bo_2" whole, and the
// hour in "[12:34]" or the nick in "(bo)" alone.
bool is_word_char(std::string_view text, std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
        const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        return alnum || std::string_view("-\\^_`|").find(static_cast<char>(b)) != std::string_view::npos;
    }
    const std::size_t length = irc::utf8_char_length(text, at);
    return length > 0 && irc::all_letters_or_digits(text.substr(at, length), {});
}

float distance_to(const PlacedPiece& p, float y) noexcept {
    if (y < p.top)
        return p.top - y;
    if (y >= p.bottom)
        return y - p.bottom;
    return 0;
}

}  // namespace

// Chooses the row by height first, then walks it from left to right, so the pieces of a row must
// come in order of x. Without pieces the result is a default TextHit.
TextHit hit_test(std::span<const PlacedPiece> pieces, std::string_view text, float x, float y,
                 const RunAdvance& advance) {
    if (pieces.empty())
        return {};
    // The row of pieces nearest to the point; the earlier one on a tie.
    const PlacedPiece* nearest = &pieces.front();
    for (const PlacedPiece& p : pieces)
        if (distance_to(p, y) < distance_to(*nearest, y))
            nearest = &p;
    // Pieces belong to one row when their tops are exactly equal.
    const float row = nearest->top;
    const PlacedPiece* before = nullptr;
    for (const PlacedPiece& p : pieces) {
        if (p.top != row)
            continue;
        // If the piece before ends at 30 and this one begins at 40, x = 34 gives the end of the
        // former and x = 36 the beginning of this one.
        if (x < p.x) {
            // In the gap before this piece (or left of the row): the nearer end.
            if (!before || x - (before->x + text_advance(text, before->begin, before->end, before->run, advance)) >
                               p.x - x)
                return {p.begin, std::nullopt};
            return {before->end, std::nullopt};
        }
        const float width = text_advance(text, p.begin, p.end, p.run, advance);
        if (x < p.x + width) {
            // The run is reported only for a point on the piece itself. A point above or below the
            // row still gets an offset, but no run.
            const bool on = y >= p.top && y < p.bottom;
            return {nearest_boundary(text, p.begin, p.end, p.run, x - p.x, advance),
                    on ? std::optional<std::uint32_t>(p.run) : std::nullopt};
        }
        before = &p;
    }
    return {before ? before->end : nearest->end, std::nullopt};
}

std::optional<Extent> selected_extent(const PlacedPiece& piece, std::string_view text, std::uint32_t from,
                                      std::uint32_t to, const RunAdvance& advance) {
    // Cuts the selection down to this piece: bytes 4 to 12 against a piece of 10 to 20 leave 10 to
    // 12, which starts at the piece's own x.
    const std::uint32_t a = std::max(from, piece.begin);
    const std::uint32_t b = std::min(to, piece.end);
    if (a >= b)
        return std::nullopt;
    const float x0 = piece.x + text_advance(text, piece.begin, a, piece.run, advance);
    return Extent{x0, x0 + text_advance(text, a, b, piece.run, advance)};
}

std::string copy_of(const ShownLine& line, std::uint32_t from, std::uint32_t to) {
    std::string out;
    for (const ShownRun& run : line.runs) {
        // A replaced run cannot be split: touching one byte of it copies the whole of its
        // substitute.
        if (run.replaced) {
            if (from < run.end && to > run.begin)
                out += run.copied_as;
            continue;
        }
        const std::uint32_t a = std::max(from, run.begin);
        const std::uint32_t b = std::min(to, run.end);
        if (a < b)
            out.append(line.text, a, b - a);
    }
    return out;
}

chat::TextRange word_at(const ShownLine& line, std::uint32_t offset) {
    const std::string_view text = line.text;
    if (text.empty())
        return {};
    // A link is taken whole, before any word inside it is considered.
    for (const chat::TextRange& link : line.links)
        if (link.begin <= offset && offset < link.end)
            return link;
    std::size_t at = std::min<std::size_t>(offset, text.size());
    // Right after a word (a click on its last character's right half) is still that word.
    if ((at == text.size() || !is_word_char(text, at)) && at > 0 && is_word_char(text, previous_char(text, at)))
        at = previous_char(text, at);
    // Past the end of a text whose last character belongs to no word, that character is taken:
    // offset 3 in "bo!" selects the "!".
    if (at == text.size())
        at = previous_char(text, at);
    // Anything that is not part of a word is selected as a single character.
    if (!is_word_char(text, at))
        return {at, at + char_length(text, at)};
    // A word never runs into the next part: the name and the time of a row
    // touch in the text.
    std::size_t run_begin = 0;
    std::size_t run_end = text.size();
    for (const ShownRun& run : line.runs)
        if (run.begin <= at && at < run.end) {
            run_begin = run.begin;
            run_end = run.end;
        }
    // Grows both ways from `at` within the run: offset 5 in "hej bo_2!" gives bytes 4 to 8,
    // "bo_2".
    std::size_t begin = at;
    while (begin > run_begin && is_word_char(text, previous_char(text, begin)))
        begin = previous_char(text, begin);
    std::size_t end = at;
    while (end < run_end && is_word_char(text, end))
        end += char_length(text, end);
    return {begin, end};
}

// Fills `out` only when it returns true.
bool shown_line_at(const ChatWindow& w, std::uint64_t number, ShownLine& out) {
    if (w.connections.empty())
        return false;
    const chat::ChatConnection& c = shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    const std::uint64_t first = chat::first_line_number(conversation);
    // Has to come before the subtraction below, which would wrap around for a number under
    // `first`.
    if (number < first || number >= conversation.lines_stored)
        return false;
    const auto i = static_cast<std::size_t>(number - first);
    const chat::ChatLine& line = conversation.lines[i];
    LineLook look;
    // Selection offsets count bytes of the text this look produces, so it must match the look they
    // were taken in.
    look.irc_view = w.irc_view;
    // The first line held has no line before it to continue.
    look.continuation = !w.irc_view && i > 0 && continues_run(conversation.lines[i - 1], line);
    look.name = w.conversation_view.members.display_name(conversation, line.sender);
    look.own_nick = c.nick;
    shown_line(line, look, out);
    return true;
}

namespace {

template <class Window>
auto* selection_shown(Window& w) noexcept {
    // Takes its constness from the window, so one body serves both overloads of shown_selection
    // and every return has the same type.
    decltype(&*w.selection) none = nullptr;
    if (!w.selection || w.connections.empty())
        return none;
    const chat::ChatConnection& c = shown_connection(w);
    // A selection made in another conversation or view is hidden, not deleted; it counts again
    // once that conversation and view are back.
    if (w.selection->irc_view != w.irc_view || w.selection->conversation != c.conversations[c.selected].id)
        return none;
    return &*w.selection;
}

}  // namespace

const TextSelection* shown_selection(const ChatWindow& w) noexcept { return selection_shown(w); }
TextSelection* shown_selection(ChatWindow& w) noexcept { return selection_shown(w); }

std::string selected_text(const ChatWindow& w) {
    const TextSelection* s = shown_selection(w);
    if (!s || s->empty())
        return {};
    const chat::ChatConnection& c = shown_connection(w);
    const chat::Conversation& conversation = c.conversations[c.selected];
    if (conversation.lines.empty())
        return {};
    const std::uint64_t first = chat::first_line_number(conversation);
    // Relies on the check for an empty conversation above.
    const std::uint64_t last = conversation.lines_stored - 1;
    TextPoint from = s->from();
    TextPoint to = s->to();
    // Everything selected is older than the first line still held. If only the beginning is, the
    // selection is cut to start at that line.
    if (to.line < first)
        return {};
    if (from.line < first)
        from = {first, 0};
    // The largest offset stands for the end of the line, as it is cut to the line's size below.
    if (to.line > last)
        to = {last, std::numeric_limits<std::uint32_t>::max()};
    std::string out;
    bool any = false;
    ShownLine shown;
    for (std::uint64_t n = from.line; n <= to.line; ++n) {
        if (!shown_line_at(w, n, shown))
            continue;
        const auto size = static_cast<std::uint32_t>(shown.text.size());
        // Lines between the two ends are taken whole. For the texts "abc", "def" and "gh", a
        // selection from the end of the first to offset 1 in the last gives "def", a line break
        // and "g".
        const std::uint32_t a = n == from.line ? std::min(from.offset, size) : 0;
        const std::uint32_t b = n == to.line ? std::min(to.offset, size) : size;
        // A selection that begins at the end of a line or ends at the start
        // of one takes nothing of it, not even its line break.
        if (from.line != to.line && ((n == from.line && a == size) || (n == to.line && b == 0)))
            continue;
        // Asks whether a line was taken, not whether `out` is empty, since a line may copy as
        // nothing and still needs its break.
        if (any)
            out += '\n';
        out += copy_of(shown, a, b);
        any = true;
    }
    return out;
}

std::string line_text(const ChatWindow& w, std::uint64_t number) {
    ShownLine shown;
    if (!shown_line_at(w, number, shown))
        return {};
    // Goes through copy_of so that replaced runs come out as they do in a selection.
    return copy_of(shown, 0, static_cast<std::uint32_t>(shown.text.size()));
}

// Replaces any earlier selection. Anchor and focus start at the same place, so a plain press
// selects nothing yet, and the link is kept to compare at the release.
void press_text(ChatWindow& w, TextPoint at, bool word, std::string_view link) {
    if (w.connections.empty())
        return;
    const chat::ChatConnection& c = shown_connection(w);
    TextSelection s{c.conversations[c.selected].id, w.irc_view, at, at, true, std::string(link)};
    ShownLine shown;
    // A double click makes the selection non-empty at once, so its release does not open a link.
    if (word && shown_line_at(w, at.line, shown)) {
        const chat::TextRange r = word_at(shown, at.offset);
        s.anchor = {at.line, static_cast<std::uint32_t>(r.begin)};
        s.focus = {at.line, static_cast<std::uint32_t>(r.end)};
    }
    w.selection = std::move(s);
}

void drag_text(ChatWindow& w, TextPoint to) {
    TextSelection* s = shown_selection(w);
    if (!s || !s->dragging)
        return;
    s->focus = to;
    // Once something has been selected the press is no longer a click, even if the pointer returns
    // to where it started.
    if (!s->empty())
        s->pressed_link.clear();
}

void release_text(ChatWindow& w, std::string_view link) {
    TextSelection* s = shown_selection(w);
    if (!s || !s->dragging)
        return;
    s->dragging = false;
    // Decided while the selection still exists: the press and the release must be on the same
    // address with nothing selected between them.
    const bool opens = !s->pressed_link.empty() && s->pressed_link == link && s->empty();
    // Moved out because the reset below destroys the selection that holds it.
    const std::string pressed = std::move(s->pressed_link);
    s->pressed_link.clear();
    // A click that selected nothing leaves no selection behind.
    if (s->empty())
        w.selection.reset();
    if (opens)
        if (const auto address = link_address(pressed))
            w.open_link(*address);
}

}  // namespace snakko::ui
