/*
 * Carries typed lines and clicks over to the connections in ChatWindow. submit_input takes the
 * text out of the selected conversation, answers whole-line shortcuts with a dialog, invite_q or
 * connect_network, and leaves the rest to chat::execute_input. connect_network has check_address
 * normalise the address, then shows a matching entry or appends one made by w.connector. reconnect
 * and invite_q act on the shown connection and expect that there is one.
 */
#include "ui/actions.hpp"

#include "irc/unicode.hpp"
#include "nickname/nick_store.hpp"
#include "ui/dialogs.hpp"

#include <algorithm>
#include <utility>

namespace snakko::ui {
namespace {

bool is_host_char(char ch) noexcept {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.';
}

// One leading '+' is accepted, so "+6697" equals "6697"; a lone "+" is empty once it is removed
// and is refused like no text at all.
std::optional<std::uint16_t> parse_port(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(ch - '0');
        // "65536" passes as 6553 after four digits and is refused at the fifth.
        if (value > 65535)  // checked per digit, so long inputs cannot wrap
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string host_message() {
    std::string text = "Angiv et IRC-værtsnavn, fx ";
    text += EXAMPLE_ADDRESS;
    text += ".";
    return text;
}

std::string preset_label(const PresetNetwork& preset) {
    std::string label(preset.name);
    label += "     ";
    label += preset.address;
    return label;
}

Result<net::Irc> check_address(std::string_view text) {
    text = irc::trim(text);
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    // Only a missing colon gives the default port: "host:" leaves an empty port text and ends in
    // the port message, as does "host:1:2", whose port text is "1:2".
    const std::string_view port_text = colon == std::string_view::npos ? "6697" : text.substr(colon + 1);
    // The empty host needs its own test, since all_of is true for an empty range.
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), is_host_char))
        return fail(host_message());
    const auto port = parse_port(port_text);
    if (!port)
        return fail(PORT_MESSAGE);
    return net::Irc{irc::ascii_lower(host), *port};
}

Result<> connect_network(ChatWindow& w, std::string_view address) {
    auto target = check_address(address);
    if (!target)
        return target.error();
    if (w.connections.empty())
        return fail("no connection to take the nick from");

    const std::string label = display_name(*target);
    for (std::size_t i = 0; i < w.connections.size(); ++i) {
        const chat::ChatConnection& c = w.connections[i];
        if (std::holds_alternative<net::Irc>(c.target) && display_name(c.target) == label) {
            // The entry must be shown first, because reconnect replaces whichever connection is
            // shown.
            show_connection(w, i);
            if (c.disconnected)
                reconnect(w);
            return {};
        }
    }
    // Read while the old connection is still the shown one; the new entry takes over two lines
    // down.
    std::string nick = shown_connection(w).nick;
    w.connections.push_back(w.connector(std::move(*target), std::move(nick)));
    show_connection(w, w.connections.size() - 1);
    return {};
}

void reconnect(ChatWindow& w) {
    chat::ChatConnection& old = shown_connection(w);
    // Taken before the assignment below overwrites the entry that `old` refers to.
    std::string nick = nickname::load_nick(old.target).value_or(old.nick);
    // Replacing the entry drops the old command sender, which ends its task.
    old = w.connector(old.target, std::move(nick));
    // The button took the focus; typing goes on in the input line.
    w.focus_request = true;
}

void invite_q(ChatWindow& w) {
    chat::ChatConnection& c = shown_connection(w);
    if (c.account) {
        // Goes straight to execute_input: through submit_input this same text would lead back here
        // without end.
        chat::execute_input(c, "/invite Q");
        return;
    }
    open_dialog(w, DialogKind::Account);
    w.register_mode = true;
    c.pending_invite = c.conversations[c.selected].name;
}

void submit_input(ChatWindow& w) {
    if (w.connections.empty())
        return;
    chat::ChatConnection& c = shown_connection(w);
    // Empties the field at once; `line` is a view into `input`, which therefore has to live until
    // the end of the function.
    const std::string input = std::exchange(c.conversations[c.selected].input_text, {});
    const std::string_view line = irc::trim(input);
    // The field loses the focus when Enter ends its editing, an empty line's
    // too; it gets it back for the next line (a dialog opened below takes
    // it instead).
    w.focus_request = true;
    if (line.empty())
        return;

    // For comparing only; what is passed on comes from `line` and keeps its case.
    const std::string lower = irc::ascii_lower(line);
    // A private message stays out of the history, so it cannot be called up
    // again by accident in another conversation.
    if (lower.starts_with("/msg "))
        c.history_cursor = 0;
    else
        chat::add_history(c, std::string(line));

    if (lower == "/j" || lower == "/join")
        return open_dialog(w, DialogKind::JoinChannel);
    if (lower == "/help")
        return open_dialog(w, DialogKind::Commands);
    if (lower == "/query")
        return open_dialog(w, DialogKind::PrivateMessage);
    if (lower == "/server")
        return open_dialog(w, DialogKind::AddNetwork);
    // Elsewhere, such as on an IRC network or in a private conversation, both spellings go on to
    // the command parser.
    if ((lower == "/q" || lower == "/invite q") && chat::is_snakko_target(c.target) &&
        chat::is_channel_name(c.conversations[c.selected].name))
        return invite_q(w);

    if (lower.starts_with("/server ")) {
        // The prefix is 8 bytes long, and `line` is already trimmed, so some address text follows
        // it.
        if (auto connected = connect_network(w, irc::trim(line.substr(8))); !connected)
            chat::notify(shown_connection(w), connected.error().text);
        return;
    }
    chat::execute_input(c, line);
}

}  // namespace snakko::ui
