#pragma once
// What the window's controls and the input line do to the connections: the
// submit path of the input line, extra IRC networks, reconnecting and the
// invitation of Q. Interface thread only.

#include "base/result.hpp"
#include "ui/window_state.hpp"

#include <array>
#include <string>
#include <string_view>

namespace snakko::ui {

struct PresetNetwork {
    std::string_view name;
    std::string_view address;
};

// Public networks that offer TLS on 6697, offered as one-click choices.
inline constexpr std::array<PresetNetwork, 3> PRESET_NETWORKS{{
    {"Libera.Chat", "irc.libera.chat:6697"},
    {"OFTC", "irc.oftc.net:6697"},
    {"Rizon", "irc.rizon.net:6697"},
}};

// Shown as the placeholder of the address field and inside the host message.
inline constexpr std::string_view EXAMPLE_ADDRESS = "irc.example.net:6697";
inline constexpr std::string_view PORT_MESSAGE = "Ugyldig port.";
inline constexpr std::uint16_t DEFAULT_IRC_PORT = 6697;

// "Angiv et IRC-værtsnavn, fx " + EXAMPLE_ADDRESS + "."
std::string host_message();
// The preset button's label: name, five spaces, address.
std::string preset_label(const PresetNetwork& preset);

// host or host:port → Irc with the host in ASCII lower case and the port
// (6697 when none is given); otherwise the host or the port message.
Result<net::Irc> check_address(std::string_view text);

// Shows the connection already open for the same host and port (reconnecting
// it when it has ended) or appends a new one under the shown connection's
// nick and shows it. Fails with the address message and changes nothing.
Result<> connect_network(ChatWindow& w, std::string_view address);

// Replaces the shown connection in place by a fresh one to the same target,
// under the stored nick of the target, else under its current nick.
void reconnect(ChatWindow& w);

// Logged in: invites Q into the selected channel. As a guest: opens the
// account dialog for a new account and keeps the channel for after the login.
void invite_q(ChatWindow& w);

// Takes the selected conversation's input line of the shown connection and
// processes it: history, whole-line shortcuts, "/server ADDRESS", else the
// command parser. A line that is not empty asks for the focus back.
void submit_input(ChatWindow& w);

}  // namespace snakko::ui
