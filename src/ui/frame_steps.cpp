/*
 * Carries what happened on the connections into the window's state at the start of a frame.
 * begin_frame processes events first, then turns the marks found on the connections into
 * attention, a saved nick or an opened dialog. Each mark is taken with std::exchange, so it acts
 * once. The steps after the empty check need at least one connection.
 */
#include "ui/frame_steps.hpp"

#include "nickname/nick_store.hpp"

#include <string>
#include <utility>

namespace snakko::ui {
namespace {

void apply_events(ChatWindow& w) {
    for (std::size_t i = 0; i < w.connections.size(); ++i) {
        chat::ChatConnection& c = w.connections[i];
        const std::size_t selected = c.selected;
        chat::process_events(c, i == w.shown);
        if (i == w.shown && c.selected != selected)
            w.focus_request = true;
    }
}

void save_confirmed_nick(ChatWindow& w) {
    chat::ChatConnection& main = w.connections[0];
    // Taken before saving, so a failed save is reported once and not again in every frame.
    const std::optional<std::string> nick = std::exchange(main.nick_to_save, std::nullopt);
    if (!nick)
        return;
    if (!nickname::save_nick(main.target, *nick))
        chat::push_line(main.conversations[main.selected], {}, std::string(NICK_NOT_SAVED));
}

void follow_nick_conflict(ChatWindow& w) {
    chat::ChatConnection& main = w.connections[0];
    if (!main.registered || w.dialog_kind)
        return;
    // Until the connection is registered and no dialog is open, the conflict stays stored and
    // waits for a later frame.
    const std::optional<chat::NickConflict> conflict = std::exchange(main.nick_conflict, std::nullopt);
    if (!conflict)
        return;
    w.shown = 0;
    w.register_mode = false;
    open_dialog(w, conflict->registered ? DialogKind::Account : DialogKind::ChangeNick);
    w.dialog_text = conflict->nick;
    w.dialog_message = conflict->registered ? NICK_REGISTERED : NICK_IN_USE;
}

// A mention or a private message draws the user's attention only while the
// user looks elsewhere.
void ask_attention(ChatWindow& w) {
    bool wanted = false;
    // Clears the mark on every connection even while the window has the focus, so an old mention
    // cannot ask for attention later.
    for (chat::ChatConnection& c : w.connections)
        wanted |= std::exchange(c.attention, false);
    if (wanted && !w.focused)
        w.attention = true;
}

// The topic dialog belongs to its channel; once that is gone, so is the dialog.
void close_orphaned_topic(ChatWindow& w) {
    if (w.dialog_kind == DialogKind::ChannelTopic && !chat::find_conversation(shown_connection(w), w.topic_channel))
        close_dialog(w);
}

}  // namespace

void begin_frame(ChatWindow& w) {
    apply_events(w);
    ask_attention(w);
    // A window that draws nothing (hidden) still reads nothing meanwhile.
    if (!w.focused)
        follow_view(w);
    if (w.connections.empty())
        return;
    save_confirmed_nick(w);
    // Comes before the conflict step, which does nothing while a dialog is open.
    close_orphaned_topic(w);
    follow_nick_conflict(w);
}

void follow_view(ChatWindow& w) {
    for (std::size_t i = 0; i < w.connections.size(); ++i) {
        chat::ChatConnection& c = w.connections[i];
        for (std::size_t k = 0; k < c.conversations.size(); ++k) {
            // At most one conversation across all connections is shown, and it stays shown when
            // the window loses the focus; only the last argument changes then.
            const bool shown = i == w.shown && k == c.selected;
            chat::note_view(c.conversations[k], shown, shown && w.focused);
        }
    }
}

}  // namespace snakko::ui
