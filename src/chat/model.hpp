#pragma once
// The client's chat state for one server: the own nick, the conversations with
// their stored lines and members, the input history and the account state, and
// the two queue ends that link it to its network task. Interface thread only.

#include "net/connection.hpp"

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::chat {

inline constexpr std::size_t MAX_LINES = 500;
inline constexpr std::size_t MAX_HISTORY = 80;
// Private conversations that others opened by writing first; past this many
// the oldest quiet one is closed for each new one.
inline constexpr std::size_t MAX_UNASKED_PRIVATE = 200;
inline constexpr std::string_view STATUS = "Status";

struct ChatLine {
    std::string time;    // local "%H:%M"
    std::string sender;  // empty for a system line
    std::string text;
    // Somebody else's message that named the own nick as it was then.
    bool mention = false;

    friend bool operator==(const ChatLine&, const ChatLine&) = default;
};

// A number no other conversation of the process has had.
std::uint64_t new_conversation_id() noexcept;

struct Conversation {
    // Tells this conversation from a later one of the same name (a channel
    // left and joined again starts its line numbers anew).
    std::uint64_t id = new_conversation_id();
    std::string name;
    std::string topic;
    std::vector<std::string> members;  // nicks, possibly with mode prefixes
    // Changes with every change of `members` and is never the same for two
    // states of any list in the process (0: never changed), so views can keep
    // what they derive from a long member list until it changes.
    std::uint64_t members_revision = 0;
    std::deque<ChatLine> lines;        // at most MAX_LINES, oldest first
    std::string input_text;
    std::optional<std::vector<std::string>> pending_names;
    std::size_t unread = 0;
    // Of the unread lines, those that name the own nick.
    std::size_t mentions = 0;
    // Every line ever stored here, so a line keeps its number (lines_stored -
    // lines.size() + index) while the oldest ones are dropped.
    std::uint64_t lines_stored = 0;
    // The reading position, kept by note_view: how many lines the user has
    // seen (none before the conversation was first looked at), and the first
    // line of those that arrived while the user was elsewhere.
    std::optional<std::uint64_t> lines_seen;
    std::optional<std::uint64_t> new_lines_from;
    bool was_shown = false;
    bool was_looked_at = false;
    // A private conversation somebody else opened by writing first, which the
    // user has not written in since.
    bool unasked = false;
    // Irc only: a NAMES we sent awaits its 366, and modes changed after it.
    bool names_requested = false;
    bool names_again = false;
};

struct NickConflict {
    std::string nick;  // the nick the user wanted
    bool registered = false;

    friend bool operator==(const NickConflict&, const NickConflict&) = default;
};

struct ChatConnection {
    // Starts the network task (start_connection) and returns the fresh state.
    static ChatConnection start(net::ConnectionTarget target, std::string nick, net::RepaintHandle repaint);
    // The same state over queue ends the caller made (tests hold the task ends).
    ChatConnection(net::ConnectionTarget target, std::string nick, net::ConnectionEnds ends);

    std::string nick;
    std::vector<Conversation> conversations;  // [0] is always "Status"
    std::size_t selected = 0;
    std::deque<std::string> history;  // at most MAX_HISTORY, oldest first
    std::size_t history_cursor = 0;
    std::optional<std::string> account;
    std::optional<std::string> pending_invite;
    std::optional<NickConflict> nick_conflict;
    std::optional<std::string> nick_to_save;
    // The nick the server gave us when this client would not take it; the
    // server's lines about us use it until it gives a sound one.
    std::optional<std::string> imposed_nick;
    net::ConnectionTarget target;
    net::CommandSender commands;
    net::EventReceiver events;
    bool registered = false;
    bool disconnected = false;
    bool inactive = false;
    bool told_private_limit = false;  // Status has said that old private conversations close
    // Somebody named the own nick or wrote privately; the window takes it and
    // asks the desktop for attention when the user is not looking.
    bool attention = false;
    std::uint8_t rename_attempts = 0;
    // The nicks this client made up after refusals; never offered for saving.
    std::vector<std::string> temporary_nicks;
};

// True for Local and Shared: the servers that speak this program's dialect.
bool is_snakko_target(const net::ConnectionTarget& target) noexcept;

bool is_channel_name(std::string_view name) noexcept;        // first char '#' or '&'
std::string_view strip_prefixes(std::string_view member) noexcept;  // "~&@%+"
int member_rank(std::string_view member) noexcept;
// Stable sort by (rank, ASCII-lower-cased name), then drop consecutive duplicates.
void sort_members(std::vector<std::string>& members);
// A member matches a nick when, without its prefixes, it equals the nick under
// ASCII case folding.
bool member_matches(std::string_view member, std::string_view nick) noexcept;
// Call after every change of `conversation.members`.
void members_changed(Conversation& conversation) noexcept;
// True when the own nick is among the conversation's members: only then has the
// server put us into that channel (a tab alone, e.g. after "/msg #x", is not).
bool is_joined(const ChatConnection& c, const Conversation& conversation) noexcept;
// Whether a nick the server reports for us may become our own: it later goes
// into the NICK line of a new connection, so it must be a sound single word.
bool is_acceptable_nick(const net::ConnectionTarget& target, std::string_view nick) noexcept;
// "nord" and six random digits, the fallback after a refused nick.
std::string temporary_nick();

// A byte range of a text.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};
using TextRanges = boost::container::small_vector<TextRange, 2>;

// Where `nick` stands in `text` as a word of its own, letters compared as
// nicks are (A to Z folded): the characters on either side may not be ones a
// nick could go on with (letters, digits, "-[]\\^_`{|}"), so "anna" is named
// in "Anna: hej" and "hej anna!" but not in "hannah".
TextRanges find_mentions(std::string_view text, std::string_view nick);
bool mentions_nick(std::string_view text, std::string_view nick);

void push_line(Conversation& conversation, std::string sender, std::string text, bool mention = false);
// The number of the conversation's first stored line (see lines_stored).
std::uint64_t first_line_number(const Conversation& conversation) noexcept;
// Moves the reading position for one drawn frame: `shown` when the
// conversation is the one the window shows, `looked_at` when the window has
// the focus too. Leaving it forgets the new-lines mark; coming back to it (or
// to the window) after lines arrived sets the mark at the first of them.
void note_view(Conversation& conversation, bool shown, bool looked_at);
// Unread lines and mentions are both read.
void mark_read(Conversation& conversation) noexcept;
// Whether two conversation names are the same for c's server: channel names
// on Local and Shared by their full Unicode lower case (the local server's
// channel key), nicks and everything on Irc by ASCII folding.
bool same_name(const ChatConnection& c, std::string_view a, std::string_view b);
// Looks from index 1 on: the status conversation is reached by selection only,
// so a peer called "status" gets a conversation of its own.
std::optional<std::size_t> find_conversation(const ChatConnection& c, std::string_view name);
std::size_t open_conversation(ChatConnection& c, std::string_view name);
void add_message(ChatConnection& c, std::string_view name, std::string sender, std::string text);
void notify(ChatConnection& c, std::string text);
bool send_line(ChatConnection& c, std::string line);
void select_conversation(ChatConnection& c, std::size_t index);
void remove_conversation(ChatConnection& c, std::size_t index);  // index >= 1

// Applies every event already queued; `shown` tells whether the window shows c.
void process_events(ChatConnection& c, bool shown);

void execute_input(ChatConnection& c, std::string_view line);
void send_message(ChatConnection& c, std::string_view target, std::string_view text);
void close_current(ChatConnection& c);
bool send_account_command(ChatConnection& c, bool register_account, std::string_view name,
                          std::string_view password);

// Appends a submitted line to the history (dropping the oldest beyond
// MAX_HISTORY) and stops browsing.
void add_history(ChatConnection& c, std::string line);
void history_up(ChatConnection& c);
void history_down(ChatConnection& c);
// Tab completion on the selected conversation's input_text; true when it changed.
bool complete_nick(ChatConnection& c);

// Every command the input line knows, each with how to use it, three spaces
// between entries; made from the same table that runs the commands.
extern const std::string_view HELP_TEXT;

}  // namespace snakko::chat
