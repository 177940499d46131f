#include "base/result.hpp"
#include "main/run_mode.hpp"
#include "main/runtime.hpp"
#include "server/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

snakko::Result<> run(snakko::RunMode mode, snakko::runtime::Runtime& runtime) {
    switch (mode) {
    case snakko::RunMode::Server:
    case snakko::RunMode::ServerAuto: {
        snakko::server::ServerOptions options;
        options.idle_exit = mode == snakko::RunMode::ServerAuto;
        // The main thread only waits; the server runs on the runtime's workers.
        auto done = boost::asio::co_spawn(runtime.context(), snakko::server::run_server(std::move(options)),
                                          boost::asio::use_future);
        return done.get();
    }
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
        result = run(snakko::run_mode_from_args(argc, argv), *runtime);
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
