#pragma once
// The decisions of the conversation view without the toolkit: how a stored
// line looks in the two views, how the member list is grouped, which
// placeholder the input line shows and what a paste turns into. The drawing
// code in the window unit paints what these return.

#include "chat/model.hpp"
#include "irc/house.hpp"
#include "net/connection.hpp"
#include "ui/rich_text.hpp"

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace snakko::ui {

// Only this program's own servers reserve the name "Q" for their service bot;
// on any other network a user may be called Q and is dressed like everybody.
bool q_is_service(const net::ConnectionTarget& target) noexcept;
bool is_service_q(const chat::ChatConnection& c, std::string_view nick) noexcept;

// --- Welcome block ---------------------------------------------------------

using irc::HOUSE_CHANNEL;
inline constexpr std::string_view WELCOME_TITLE = "Velkommen til #danmark";
inline constexpr std::string_view NEW_CHANNEL_LABEL = "+  Ny kanal";
inline constexpr std::string_view CHANGE_NICK_LABEL = "Skift nick";

// In the Social view, in the house channel of the main kind of connection
// (spelled exactly so: "#Danmark" is some other channel's tab).
bool shows_welcome(bool irc_view, const chat::ChatConnection& c) noexcept;
// The line under the title; empty for an Irc target.
std::string welcome_note(const net::ConnectionTarget& target);
// The host of the shared server's WebSocket address.
std::string shared_server_host();

// --- Messages --------------------------------------------------------------

inline constexpr std::string_view BOT_BADGE = " BOT ";

// The colour of a run by its role; the drawing code maps roles to the palette.
enum class Tone : std::uint8_t {
    Text,
    Muted,
    Error,
    Sender,  // the nick colour of the line's sender
    Link,
};

// Where a run of a shown line goes, which also picks its font.
enum class Part : std::uint8_t {
    Label,   // the one wrapping label of a line
    Name,    // the header of a message row (Social view)
    Time,
    Body,    // the text of a message row, wrapping under the header
    Hidden,  // between the parts of a message row: copied, never drawn
};

// Bytes [begin, end) of a shown line's text in one look.
struct ShownRun {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    Tone tone = Tone::Text;
    Part part = Part::Label;
    bool bold = false;       // the own nick in a line that names it
    std::int16_t link = -1;  // into ShownLine::links
    // Set for the gaps between the parts of a line: what a copy writes for
    // them, whatever of them is selected (the label's two spaces after the
    // time are one space, the parts of a message row lines of their own).
    std::string_view copied_as;
    bool replaced = false;

    friend bool operator==(const ShownRun&, const ShownRun&) = default;
};

// One stored line as the view shows it: the text of all its runs in order,
// which is also what a selection's offsets count in.
struct ShownLine {
    std::string text;
    boost::container::small_vector<ShownRun, 8> runs;
    chat::TextRanges links;  // in `text`
    bool mention = false;

    std::string_view run_text(const ShownRun& run) const noexcept {
        return std::string_view(text).substr(run.begin, run.end - run.begin);
    }
    // The first run of a message row's text: the runs before it are its header.
    std::size_t body_start() const noexcept;
};

// One piece of a drawn line: bytes [begin, end) of the line's text, in the
// font of `run`, drawn from x in a box from `top` to `bottom`.
struct PlacedPiece {
    std::uint32_t run = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    float x = 0;
    float top = 0;
    float bottom = 0;
};

struct LineLook {
    bool irc_view = false;
    bool continuation = false;   // a message row under the one before (Social view)
    std::string_view name;       // the header name of a message row
    std::string_view own_nick;   // bold where a mention names it
};

// A line drawn as one label (every line in the IRC view, system lines in the
// Social view): "[" + time + "]  ", then "<" + sender + "> " for a message,
// then the text. A message row is the name, the time and the text, or only
// the text for a continuation. Only the program's own lines (empty sender)
// that begin with "!" are errors; a user's "!vote" is an ordinary message.
// Addresses in the text are links, and the own nick is bold in a mention.
// Reuses `out`'s storage.
void shown_line(const chat::ChatLine& line, const LineLook& look, ShownLine& out);
// True when the line is drawn as a message row.
bool is_message_row(const chat::ChatLine& line, bool irc_view) noexcept;

// A message row continues the one before it, without avatar and header, when
// both have the same sender byte for byte and the same time; a system line
// (empty sender) is never part of a run.
bool continues_run(const chat::ChatLine& previous, const chat::ChatLine& line) noexcept;

// --- Member list -----------------------------------------------------------

enum class MemberGroup : std::uint8_t { Operators = 0, Voiced = 1, Others = 2 };

MemberGroup member_group(std::string_view member) noexcept;
std::string_view group_heading(MemberGroup group) noexcept;  // "@  OP", "+  VOICE", "BRUGERE"

// A heading row (member == NO_MEMBER) or the row of members[member].
struct MemberRow {
    static constexpr std::size_t NO_MEMBER = static_cast<std::size_t>(-1);
    MemberGroup group = MemberGroup::Others;
    std::size_t member = NO_MEMBER;

    bool heading() const noexcept { return member == NO_MEMBER; }
    friend bool operator==(const MemberRow&, const MemberRow&) = default;
};

// Operators, voiced members, then the rest, each group in list order under
// its heading; a group without members has no heading either.
std::vector<MemberRow> member_rows(std::span<const std::string> members);

// What the view derives from the selected conversation's member list, kept
// until the list changes (its revision), so the cost of a frame does not grow
// with the size of a channel.
class MemberIndex {
public:
    // Rebuilds when `conversation` is another list or its list changed.
    void update(const chat::Conversation& conversation);

    const std::vector<MemberRow>& rows() const noexcept { return rows_; }
    // Whether a member of `conversation` is `nick` once its prefixes are
    // stripped (exactly, as "Q aktiv" asks).
    bool lists(const chat::Conversation& conversation, std::string_view nick);
    // The header name of a message row: the first member that is `sender`
    // once its prefixes are stripped (so an operator shows as "@nick"), else
    // the sender itself. Falls back to a scan of a list it was not built for.
    std::string_view display_name(const chat::Conversation& conversation, std::string_view sender) const;

private:
    bool current(const chat::Conversation& conversation) const noexcept;

    std::uint64_t revision_ = 0;
    const std::string* built_from_ = nullptr;
    std::size_t size_ = 0;
    std::vector<MemberRow> rows_;
    // Stripped nick -> first member; views into the list it was built from.
    std::unordered_map<std::string_view, std::size_t> first_by_nick_;
};

// The command a click on a member row produces: "/query " + the nick without
// its prefixes; empty for Q (on this program's servers) and for oneself.
std::string member_click_command(const chat::ChatConnection& c, std::string_view member);

// --- Heights of drawn lines ------------------------------------------------

// The height each line of the selected conversation took when it was last
// laid out, so the view lays out only the lines in view and steps over the
// others by their height. A height holds for the line's content, whether it
// continues a run, and the width, view and scale it was drawn at.
class LineHeights {
public:
    // Forgets what the lines no longer match: everything after a change of
    // width, view or scale; the entries of lines the log dropped at its front.
    // Also everything after a change of the own nick, which a mention shows in bold.
    void prepare(const std::deque<chat::ChatLine>& lines, float width, bool irc_view, float scale,
                 std::string_view own_nick = {});
    // The height of line `index` if it was measured as it is now.
    std::optional<float> height(std::size_t index, const chat::ChatLine& line, bool continuation) const;
    // Lines are measured in order, so `index` is at most the number measured.
    void store(std::size_t index, const chat::ChatLine& line, bool continuation, float height);

private:
    struct Entry {
        chat::ChatLine line;
        bool continuation = false;
        float height = 0;
    };
    std::deque<Entry> entries_;
    float width_ = -1;
    bool irc_view_ = false;
    float scale_ = 0;
    std::string own_nick_;
};

// --- The new-lines mark ----------------------------------------------------

inline constexpr std::string_view NEW_LINES_LABEL = "Nye beskeder";

// The index of the stored line that the new-lines mark stands above, if any.
std::optional<std::size_t> new_lines_index(const chat::Conversation& conversation) noexcept;

// --- State of the drawing --------------------------------------------------

// What the drawing of the three panels keeps between frames: caches and
// scratch storage only, everything the user sees lives in the chat model.
struct ConversationViewState {
    MemberIndex members;
    LineHeights heights;
    WrappedText layout;
    // The input field edits this copy of the selected conversation's
    // input_text, so the history and completion keys may replace input_text
    // while the toolkit still holds the field's buffer.
    std::string input;
    // Put the field's cursor at the end once it has the focus: the toolkit
    // selects the whole text of a field focused from code, and typing would
    // replace a conversation's unsent text.
    bool cursor_to_end = false;
    // The member (as listed) whose context menu is open.
    std::string menu_member;
    // The line (by number) whose context menu is open.
    std::uint64_t menu_line = 0;
    // Scratch storage for the shown lines of a frame and their pieces.
    ShownLine shown;
    std::vector<PlacedPiece> placed;
};

// --- Input line ------------------------------------------------------------

inline constexpr std::size_t MAX_INPUT_CHARS = 480;
inline constexpr std::string_view SEND_LABEL = "Send";
inline constexpr std::string_view NEW_CHANNEL_TOOLTIP = "Ny kanal";

// "Skriv en kommando …" in the status conversation, "Skriv i #x …" in a
// channel, "Skriv til nick …" in a private conversation.
std::string input_placeholder(const chat::ChatConnection& c);

// A pasted text for a single-line field: every line break ("\r\n" counts as
// one) and tab becomes a space, so pasted lines do not run together.
std::string paste_as_one_line(std::string_view text);

// The longest prefix of `text` with at most `max_chars` characters.
std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept;

}  // namespace snakko::ui
