#include "base/result.hpp"
#include "main/run_mode.hpp"
#include "main/runtime.hpp"

#include <cstdio>
#include <exception>
#include <optional>

namespace {

snakko::Result<> run(snakko::RunMode mode) {
    switch (mode) {
    case snakko::RunMode::Server:
    case snakko::RunMode::ServerAuto:
        return snakko::fail("the server is not built yet");
    case snakko::RunMode::Window:
        return snakko::fail("the window is not built yet");
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    snakko::Result<> result;
    try {
        std::optional<snakko::runtime::Runtime> runtime;
        runtime.emplace();
        result = run(snakko::run_mode_from_args(argc, argv));
        // Dropping the runtime stops every task that is still running.
    } catch (const std::exception& e) {
        result = snakko::fail(e.what());
    }
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().text.c_str());
        return 1;
    }
    return 0;
}
