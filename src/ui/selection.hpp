#pragma once
// Selecting text in the message view: places in the lines as the view shows
// them, where a point on the screen falls among the drawn pieces, which word
// a double click takes, and the text a copy writes. The drawing code only
// measures and paints; the selection itself is part of the window's state.

#include "ui/conversation_view.hpp"
#include "ui/rich_text.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace snakko::ui {

struct ChatWindow;

// A place between two characters of a stored line: the line by its number
// (chat::first_line_number), so new lines and the dropping of old ones leave
// it where it is, and a byte offset into the line's ShownLine text.
struct TextPoint {
    std::uint64_t line = 0;
    std::uint32_t offset = 0;

    friend auto operator<=>(const TextPoint&, const TextPoint&) = default;
};

// The selection of one conversation in one view: offsets count in the text
// of that view, so another view or conversation does not show it.
struct TextSelection {
    std::uint64_t conversation = 0;  // chat::Conversation::id
    bool irc_view = false;
    TextPoint anchor;  // where the press was
    TextPoint focus;   // where the pointer is or was released
    bool dragging = false;
    // The address (as written) the press was on: a release on it without a
    // drag opens it.
    std::string pressed_link;

    bool empty() const noexcept { return anchor == focus; }
    TextPoint from() const noexcept { return anchor < focus ? anchor : focus; }
    TextPoint to() const noexcept { return anchor < focus ? focus : anchor; }
};

// Where a point falls on a drawn line: the nearest place between two
// characters of the pieces in the row of pieces nearest to it (left of a
// row its start, right of it its end), and the run when the point is on a
// piece itself.
struct TextHit {
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> run;

    friend bool operator==(const TextHit&, const TextHit&) = default;
};
TextHit hit_test(std::span<const PlacedPiece> pieces, std::string_view text, float x, float y,
                 const RunAdvance& advance);

// The part of a piece that bytes [from, to) cover, as x from and to.
struct Extent {
    float from = 0;
    float to = 0;
};
std::optional<Extent> selected_extent(const PlacedPiece& piece, std::string_view text, std::uint32_t from,
                                      std::uint32_t to, const RunAdvance& advance);

// What a copy of bytes [from, to) of a shown line writes: the selected text,
// each gap between the line's parts as its copied form.
std::string copy_of(const ShownLine& line, std::uint32_t from, std::uint32_t to);

// The word a double click at `offset` selects: a whole address, else the
// letters, digits and nick characters around it, else the one character.
chat::TextRange word_at(const ShownLine& line, std::uint32_t offset);

// The shown line of number `line` in the conversation the window shows, as
// its current view draws it; false when the log no longer holds it.
bool shown_line_at(const ChatWindow& w, std::uint64_t line, ShownLine& out);

// The selection of the conversation the window shows, in its current view.
const TextSelection* shown_selection(const ChatWindow& w) noexcept;
TextSelection* shown_selection(ChatWindow& w) noexcept;

// The selected text, each line as shown ("[12:34] <bob> hej" in the IRC
// view; name, time and text on lines of their own for a message row of the
// Social view), lines joined by "\n". Empty without a selection.
std::string selected_text(const ChatWindow& w);
// The whole line of number `line` as it is shown, for "Kopiér besked".
std::string line_text(const ChatWindow& w, std::uint64_t line);

inline constexpr std::string_view COPY_LABEL = "Kopiér";
inline constexpr std::string_view COPY_MESSAGE_LABEL = "Kopiér besked";
inline constexpr std::string_view COPY_TOPIC_LABEL = "Kopiér emne";

// What the pointer did in the message view (the requests carry them).
void press_text(ChatWindow& w, TextPoint at, bool word, std::string_view link);
void drag_text(ChatWindow& w, TextPoint to);
// A release on the link the press was on, without a drag between, opens it.
void release_text(ChatWindow& w, std::string_view link);

}  // namespace snakko::ui
