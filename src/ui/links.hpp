#pragma once
// Web addresses in messages and topics: where they stand in a text, what a
// click on one opens, and the one function that hands an address to the
// operating system's browser.

#include "chat/model.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::ui {

// Longer addresses stay plain text: browsers and the Windows shell refuse
// them anyway, and no real link is that long.
inline constexpr std::size_t MAX_LINK_BYTES = 2048;

// Every address in `text` that begins with "http://", "https://" or "www."
// (letters in any case) at the start of a word: it runs to the next space or
// quotation mark, less the punctuation that ends a sentence after it and a
// closing bracket that it did not open, so "(se https://dr.dk/nyheder)."
// holds "https://dr.dk/nyheder". Letters of any script stay as written.
chat::TextRanges find_links(std::string_view text);

// What a click on the address `link` (as written) opens: http and https with
// the scheme in lower case, "www." as "https://www."; nothing for anything
// else, so no other scheme ever reaches the browser.
std::optional<std::string> link_address(std::string_view link);

// Hands a web address to the system. Tests put one in that records.
using LinkOpener = std::function<void(const std::string& address)>;

// Opens an http or https address in the default browser, the address as one
// argument and never through a shell: on Linux `xdg-open` started directly
// (detached, reaped by a thread of its own), on Windows ShellExecuteW with
// "open". False when it is no such address or nothing could be started.
bool open_in_browser(const std::string& address);
LinkOpener system_link_opener();

}  // namespace snakko::ui
