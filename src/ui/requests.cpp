/*
 * Carries out one request from a panel by handing it to the Apply overload for its type. Most
 * overloads only pass the work on; those that take an index check it first, as the lists may have
 * changed since the click.
 */
#include "ui/requests.hpp"

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"
#include "ui/links.hpp"
#include "ui/selection.hpp"

namespace snakko::ui {
namespace {

struct Apply {
    ChatWindow& w;

    void operator()(const SelectConversation& r) const {
        if (r.index < shown_connection(w).conversations.size())
            select_conversation(w, r.index);
    }
    void operator()(const ShowConnection& r) const {
        if (r.index < w.connections.size())
            show_connection(w, r.index);
    }
    void operator()(const OpenDialog& r) const { open_dialog(w, r.kind); }
    void operator()(const LogIn&) const {
        // OpenDialog leaves this mode as it is, so it is cleared here before the dialog opens.
        w.register_mode = false;
        open_dialog(w, DialogKind::Account);
    }
    void operator()(const Reconnect&) const { reconnect(w); }
    void operator()(const InviteQ&) const { invite_q(w); }
    void operator()(const CloseTab&) const { chat::close_current(shown_connection(w)); }
    void operator()(const RunInput& r) const {
        chat::execute_input(shown_connection(w), r.line);
        if (r.focus)
            w.focus_request = true;
    }
    void operator()(const MemberCommand& r) const { run_member_command(w, r.command, r.member); }
    void operator()(const SubmitInput&) const { submit_input(w); }
    void operator()(const PressText& r) const { press_text(w, r.at, r.word, r.link); }
    void operator()(const DragText& r) const { drag_text(w, r.to); }
    void operator()(const ReleaseText& r) const {
        // The unseen drag is applied before the release; otherwise the selection would still be
        // empty and the release could count as a click on a link.
        if (r.to)
            drag_text(w, *r.to);
        release_text(w, r.link);
    }
    void operator()(const OpenLink& r) const {
        if (const auto address = link_address(r.link))
            w.open_link(*address);
    }
};

}  // namespace

void apply_request(ChatWindow& w, const Request& request) {
    // The handlers use shown_connection, which needs a connection to show.
    if (w.connections.empty())
        return;
    std::visit(Apply{w}, request);
}

}  // namespace snakko::ui
