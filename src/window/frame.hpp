#pragma once
// The frame function: everything the window does once per frame.

#include "ui/window_state.hpp"
#include "window/context.hpp"

namespace snakko::window {

// Applies the network events, follows up on confirmed and refused nicks,
// then draws the first-run screen, or the panels and the open dialog.
void frame(ui::ChatWindow& w, Context& cx);

}  // namespace snakko::window
