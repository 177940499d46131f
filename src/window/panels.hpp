#pragma once
// The draw functions of the window's panels, one file per area. Each draws
// into the panel the frame function opened for it and turns clicks into
// requests (Context::request) or calls one named operation.

#include "ui/window_state.hpp"
#include "window/context.hpp"

namespace snakko::window {

void draw_top_bar(ui::ChatWindow& w, Context& cx);  // top_bar.cpp
void draw_rail(ui::ChatWindow& w, Context& cx);     // top_bar.cpp
void draw_side_list(ui::ChatWindow& w, Context& cx);  // side_list.cpp
void draw_tab_bar(ui::ChatWindow& w, Context& cx);    // tab_bar.cpp
void draw_header(ui::ChatWindow& w, Context& cx);     // tab_bar.cpp
void draw_first_run(ui::ChatWindow& w, Context& cx);     // first_run.cpp
void draw_dialog_host(ui::ChatWindow& w, Context& cx);   // dialogs.cpp

}  // namespace snakko::window
