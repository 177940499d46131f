#pragma once
// The steps of every frame that decide without drawing, in their order:
// apply each connection's network events, store a nick the main server
// confirmed, and open the nick dialog after a nick it refused.

#include "ui/window_state.hpp"

#include <string_view>

namespace snakko::ui {

inline constexpr std::string_view NICK_NOT_SAVED = "Dit nick kunne ikke gemmes på denne pc.";
inline constexpr std::string_view NICK_REGISTERED =
    "Dit nick er registreret. Log ind for at bruge det, eller luk vinduet for at fortsætte som gæst.";
inline constexpr std::string_view NICK_IN_USE =
    "Dit nick er i brug. Vælg et andet, eller luk vinduet og fortsæt med et midlertidigt nick.";

// Runs before anything is drawn, also in frames that draw nothing (a hidden
// window), so events keep being applied and PINGs answered.
void begin_frame(ChatWindow& w);

// Before the message view is drawn, once its conversation is settled for the
// frame: moves the reading position of every conversation (the shown one is
// read while the window has the focus).
void follow_view(ChatWindow& w);

}  // namespace snakko::ui
