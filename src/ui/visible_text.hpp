#pragma once

// What a text from a server shows. Characters that draw nothing or move
// other text (carriage return, escape, bell, the bidirectional controls)
// would let two different nicks or lines look the same, so they are shown
// as a visible character instead; IRC's formatting codes are removed.
// Only what is drawn and copied changes: the chat model keeps the text as
// it came, so commands still name the real nick.

#include <string>
#include <string_view>

namespace snakko::ui {

// Nicks, channel names and the member list: a C0 control or DEL as its
// control picture ("b\rob" shows "b␍ob"), a C1 control, a bidirectional
// control or an invisible format character (zero-width space, joiners,
// soft hyphen, byte order mark) as "�".
std::string_view visible_name(std::string_view name, std::string& scratch);
std::string visible_name(std::string_view name);

// Message text and topics: IRC's bold, colour (with its digits), reset,
// reverse, italics, underline, monospace and strikethrough codes are removed;
// other controls show as in names, bidirectional controls as "�". Joiners
// stay: emoji use them.
std::string_view visible_text(std::string_view text, std::string& scratch);
std::string visible_text(std::string_view text);

}  // namespace snakko::ui
