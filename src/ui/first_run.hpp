#pragma once
// The first-run screen's decisions: the nick it accepts, the suggestion
// behind "Vælg for mig", and the character limit of its field.

#include "ui/window_state.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace snakko::ui {

inline constexpr std::string_view FIRST_RUN_RULE = "Start med et bogstav. Brug op til 24 tegn (A–Z, 0–9, _ - [ ]).";
inline constexpr std::string_view FIRST_RUN_REFUSED =
    "Vælg et ledigt nick, der starter med A–Z. Q, Snakko og Status er reserveret.";
inline constexpr std::size_t NICK_FIELD_CHARACTERS = 24;

// With a valid nick (white space trimmed) creates the main connection to the
// initial target, empties the field and the message and returns true; the
// caller asks for a repaint. Otherwise sets the refusal and returns false.
// Both ask for the field's focus.
bool submit_first_run(ChatWindow& w);

// "nord" and six random digits.
std::string suggested_nick();

// "Vælg for mig": a suggestion in the field, which clears an earlier
// refusal (the suggestion is valid), and the field's focus back.
void suggest_nick(ChatWindow& w);

// An edit of the field clears an earlier refusal.
void first_run_edited(ChatWindow& w);

}  // namespace snakko::ui
