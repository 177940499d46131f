#pragma once
// The three panels that show the selected conversation of the shown
// connection: the message view (central panel), the member list (right
// panel, channels only) and the input line (above the tab bar). The frame
// function opens each panel and calls these inside it.

#include "ui/window_state.hpp"
#include "window/context.hpp"

namespace snakko::window {

void draw_messages(ui::ChatWindow& w, Context& cx);
void draw_members(ui::ChatWindow& w, Context& cx);
void draw_input(ui::ChatWindow& w, Context& cx);

}  // namespace snakko::window
