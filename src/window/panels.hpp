#pragma once
// The draw functions of the window's panels, one file per panel. Each draws
// into the panel the frame function opened for it and turns clicks into
// requests (Context::request) or calls one named ui operation; what a click
// decides is ui's, tested without a display.
//
// The deliberate exceptions, where draw code writes to the window state
// itself:
// - the text buffers the fields bind to: dialog_text, password and the
//   selected conversation's input_text (through the view's copy, which the
//   input line's callback keeps in step with the history and completion);
// - the choices the choice labels bind to: irc_view and register_mode;
// - focus_request, which the field that takes the focus clears;
// - the conversation view's scratch and caches (conversation_view: the
//   member or line a menu is open for, the lines placed this frame).
// The loop, not a panel, sets `focused` and takes `attention`.

#include "ui/window_state.hpp"
#include "window/context.hpp"

namespace snakko::window {

void draw_top_bar(ui::ChatWindow& w, Context& cx);     // top_bar.cpp
void draw_rail(ui::ChatWindow& w, Context& cx);        // rail.cpp
void draw_side_list(ui::ChatWindow& w, Context& cx);   // side_list.cpp
void draw_tab_bar(ui::ChatWindow& w, Context& cx);     // tab_bar.cpp
void draw_header(ui::ChatWindow& w, Context& cx);      // header.cpp
void draw_first_run(ui::ChatWindow& w, Context& cx);   // first_run.cpp
void draw_dialog_host(ui::ChatWindow& w, Context& cx); // dialogs.cpp

}  // namespace snakko::window
