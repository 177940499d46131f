#pragma once
// The bounds both sides of a connection to the local server rely on.

#include <cstddef>

namespace snakko::irc {

// Bytes a received line may hold before its LF (a CR before it counts).
inline constexpr std::size_t MAX_LINE = 8192;

// Bytes of text one message to the local or the shared server may carry: the
// server refuses more, the chat model does not send more.
inline constexpr std::size_t MAX_MESSAGE_TEXT = 440;

}  // namespace snakko::irc
