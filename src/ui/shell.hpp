#pragma once
// What the window's frame shows around the conversation: the texts, counts
// and choices of the top bar, the connection rail, the side list, the tab bar
// and the conversation header, decided without a toolkit. Sizes are logical
// points; the drawing code scales them.

#include "ui/window_state.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::ui {

// Widths of the window's content at which panels change.
inline constexpr float WIDE_SIDE_LIST_FROM = 990;
inline constexpr float MEMBER_LIST_FROM = 960;

// 237 points wide, 194 below WIDE_SIDE_LIST_FROM.
float side_list_width(float content_width) noexcept;
// The member list and the header's member count need MEMBER_LIST_FROM.
bool member_list_fits(float content_width) noexcept;
// The member list is shown for a selected channel when it fits and is wanted.
bool shows_member_list(const ChatWindow& w, float content_width);

// What the top bar offers at its right end for the shown connection.
enum class AccountControl { Reconnect, LogIn, AccountLabel, None };
AccountControl account_control(const chat::ChatConnection& c) noexcept;
// "Konto  ·  " + account
std::string account_label(std::string_view account);

// The letter on the rail for an IRC network: the first character after a
// leading "irc.", a to z in upper case, "S" when nothing is left.
std::string rail_initial(std::string_view display_name);
// True when any conversation of the connection has unread lines.
bool has_unread(const chat::ChatConnection& c) noexcept;
// The dot on a rail button: unread lines, or among them one that names the
// own nick, which the rail shows differently.
enum class RailDot { None, Unread, Mention };
RailDot rail_dot(const chat::ChatConnection& c) noexcept;

// The count on the badge that an entry of the side list and a tab carry
// while unread lines name the own nick; empty without such lines.
std::string mention_badge(const chat::Conversation& conversation);

// "Afbrudt", "Lokal server", "Fælles server", "IRC via TLS" or "Forbinder …".
std::string_view status_text(const chat::ChatConnection& c) noexcept;
// "Logget ind", "Gæst" (local and shared server) or "IRC".
std::string_view identity_status(const chat::ChatConnection& c) noexcept;

struct SideEntry {
    std::size_t index = 0;  // into the connection's conversations
    std::string label;
    bool unread = false;
    std::string badge = {};  // mention_badge

    friend bool operator==(const SideEntry&, const SideEntry&) = default;
};

struct SideSection {
    std::string_view heading;      // "KANALER" or "BESKEDER"
    std::string_view add_tooltip;  // of the "+" at the heading's end
    DialogKind add_dialog;
    std::vector<SideEntry> entries;
    bool offers_new_conversation = false;  // "Ny samtale" under an empty BESKEDER
};

// "#   " + the name without its "#" for a channel, "@   " + the name for a
// private conversation, and "   (" + unread + ")" while there are unread lines.
std::string side_label(const chat::Conversation& conversation);
// Channels, then private conversations; the status conversation is never listed.
std::array<SideSection, 2> side_sections(const chat::ChatConnection& c);

// The name, or name + "  (" + unread + ")".
std::string tab_label(const chat::Conversation& conversation);
// Every tab but the status tab can be closed while it is selected.
bool tab_closes(const chat::ChatConnection& c, std::size_t index) noexcept;

// "#  " + the name without its "#" for a channel, else the name.
std::string header_title(const chat::Conversation& conversation);
// The title cell: 12 per byte of the title, or the title's own width in its
// font where wide letters need more, so that a title that fits is never cut;
// at most 0.32 of the available width.
float header_title_width(std::string_view title, float available, float text_width) noexcept;

struct Subtitle {
    std::string text;
    bool opens_topic = false;  // a click opens the topic dialog (channels)
    bool is_topic = false;     // the topic itself: its addresses are links, a copy takes it

    friend bool operator==(const Subtitle&, const Subtitle&) = default;
};
// The topic when there is one; else "Tilføj et emne" for a channel,
// "Serverstatus" for the status conversation, "Privat samtale" otherwise.
Subtitle header_subtitle(const chat::ChatConnection& c);
// n + " online"
std::string member_count_label(std::size_t members);

}  // namespace snakko::ui
