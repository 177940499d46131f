/*
 * Checks the nick typed on the first-run screen and opens the main connection with it, or fills in
 * a suggestion, working on the window's dialog_text and dialog_message.
 */
#include "ui/first_run.hpp"

#include "irc/line.hpp"
#include "irc/unicode.hpp"

namespace snakko::ui {

void suggest_nick(ChatWindow& w) {
    w.dialog_text = suggested_nick();
    w.dialog_message.clear();
    w.focus_request = true;
}

void first_run_edited(ChatWindow& w) { w.dialog_message.clear(); }

bool submit_first_run(ChatWindow& w) {
    w.focus_request = true;
    const std::string nick(irc::trim(w.dialog_text));
    if (!irc::is_valid_nick(nick)) {
        w.dialog_message = FIRST_RUN_REFUSED;
        return false;
    }
    w.connections.push_back(w.connector(w.initial_target, nick));
    // Index 0 is the connection just added only if the list was empty before.
    w.shown = 0;
    w.dialog_text.clear();
    w.dialog_message.clear();
    return true;
}

std::string suggested_nick() { return chat::temporary_nick(); }

}  // namespace snakko::ui
