/*
 * Picks the run mode by exact comparison, so the order of the tests does not matter.
 */
#include "main/run_mode.hpp"

namespace snakko {

RunMode run_mode_from_args(int argc, const char* const* argv) noexcept {
    // Checked first because a string_view must not be built from a null pointer.
    const std::string_view first = argc > 1 && argv[1] ? argv[1] : "";
    if (first == "--server-auto")
        return RunMode::ServerAuto;
    if (first == "--server")
        return RunMode::Server;
    if (first == "--shared-server")
        return RunMode::SharedServer;
    if (first == "--help")
        return RunMode::Help;
    if (first == "--version")
        return RunMode::Version;
    return RunMode::Window;
}

}  // namespace snakko
