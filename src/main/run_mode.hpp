#pragma once

#include <string_view>

namespace snakko {

enum class RunMode { Window, Server, ServerAuto, SharedServer, Help, Version };

// Decided by the first argument after the program name alone, compared byte
// for byte; anything but the server switches, --help and --version opens the
// window.
RunMode run_mode_from_args(int argc, const char* const* argv) noexcept;

}  // namespace snakko
