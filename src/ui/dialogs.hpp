#pragma once
// The contents and the submission rules of the window's dialogs, and the
// member-list context menu. The dialog host draws what is here and calls
// submit_dialog in the frame in which the user submits.

#include "ui/actions.hpp"
#include "ui/window_state.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::ui {

inline constexpr std::string_view FIELD_MESSAGE = "Udfyld feltet med et gyldigt navn.";
inline constexpr std::string_view PASSWORD_MESSAGE = "Skriv din adgangskode.";
inline constexpr std::string_view ACCOUNT_MESSAGE = "Tjek forbindelsen og længden af dit nick.";

inline constexpr std::string_view JOIN_HINT = "Findes kanalen ikke, bliver du dens første operatør.";
inline constexpr std::string_view Q_EXPLANATION = "Q skal bruge en konto for at huske dig som ejer.";
inline constexpr std::string_view LOGIN_CHOICE = "Log ind";
inline constexpr std::string_view REGISTER_CHOICE = "Opret konto";
inline constexpr std::string_view PASSWORD_HINT = "Adgangskode · mindst 8 tegn ved oprettelse";
inline constexpr std::string_view COMMANDS_HINT = "Pil op og ned henter tidligere linjer. Tab fuldfører et nick.";

struct FormTexts {
    std::string_view caption;
    std::string_view placeholder;
    std::string_view button;
};

// Caption, placeholder and button of a dialog with a text field; all empty
// for Commands, which has neither field nor button.
FormTexts form_texts(DialogKind kind, bool register_mode) noexcept;

// "Forbind som " + nick + " på et ekstra netværk"
std::string add_network_intro(std::string_view nick);

// The help text of the command parser, one command per entry.
std::vector<std::string_view> help_entries();

// Applies the open dialog's submission rules. True when the submission was
// accepted and the dialog closed; false when it stays open (with
// dialog_message set when something was refused).
bool submit_dialog(ChatWindow& w);

// A preset button of the network dialog: its address in the field, submitted.
bool choose_preset(ChatWindow& w, const PresetNetwork& preset);

struct MemberMenuEntry {
    std::string_view label;
    std::string_view command;
};

inline constexpr std::array<MemberMenuEntry, 7> MEMBER_MENU{{
    {"Privat besked", "query"},
    {"Hvem er det?", "whois"},
    {"Giv op", "op"},
    {"Fjern op", "deop"},
    {"Giv voice", "voice"},
    {"Fjern voice", "devoice"},
    {"Fjern fra kanal", "kick"},
}};

// Every member row except the own nick and, on this program's servers, Q
// offers the menu.
bool offers_member_menu(const chat::ChatConnection& c, std::string_view member) noexcept;

// Runs "/" + command + " " + the member's nick without its prefixes on the
// shown connection, and gives the input line the focus back.
void run_member_command(ChatWindow& w, std::string_view command, std::string_view member);

}  // namespace snakko::ui
