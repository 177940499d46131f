#pragma once
// What a click in a panel asks for. A panel that draws a list must not change
// it while drawing, so its clicks come back as one request that the frame
// applies right after the panel.

#include "ui/window_state.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace snakko::ui {

struct SelectConversation {
    std::size_t index = 0;
};
struct ShowConnection {
    std::size_t index = 0;
};
struct OpenDialog {
    DialogKind kind;
};
// "Log ind": the account dialog in log-in mode.
struct LogIn {};
struct Reconnect {};
struct InviteQ {};
// Closes the selected conversation of the shown connection.
struct CloseTab {};
// Runs a line through the command parser on the shown connection; `focus`
// gives the input line the focus back afterwards.
struct RunInput {
    std::string line;
    bool focus = false;
};
// One entry of the member menu for one member (as listed, with prefixes).
struct MemberCommand {
    std::string_view command;
    std::string member;
};
// Submits the selected conversation's input line.
struct SubmitInput {};
// The pointer in the message view: a press starts a selection at a place
// (a double click selects the word there), a drag moves its end, the release
// ends it; `link` is the address as written that the pointer is on, if any.
struct PressText {
    TextPoint at;
    bool word = false;
    std::string link;
};
struct DragText {
    TextPoint to;
};
struct ReleaseText {
    std::string link;
    // Where a drag that no frame saw moving ended (press, move and release
    // between two frames).
    std::optional<TextPoint> to = {};
};
// Opens an address as written (the header's topic); only http and https.
struct OpenLink {
    std::string link;
};

using Request = std::variant<SelectConversation, ShowConnection, OpenDialog, LogIn, Reconnect, InviteQ, CloseTab,
                             RunInput, MemberCommand, SubmitInput, PressText, DragText, ReleaseText, OpenLink>;

// Carries the request out; requests for a connection or conversation that no
// longer exists do nothing.
void apply_request(ChatWindow& w, const Request& request);

}  // namespace snakko::ui
