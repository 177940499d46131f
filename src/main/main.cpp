#include "base/report.hpp"
#include "base/result.hpp"
#include "gateway/options.hpp"
#include "gateway/shared_server.hpp"
#include "main/run_mode.hpp"
#include "main/version.hpp"
#include "runtime/runtime.hpp"
#include "server/listener.hpp"
#include "window/window.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

snakko::Result<> run_server(snakko::RunMode mode, snakko::runtime::Runtime& runtime) {
    snakko::server::ServerOptions options;
    options.idle_exit = mode == snakko::RunMode::ServerAuto;
    // The main thread only waits; the server runs on the runtime's workers.
    auto done = boost::asio::co_spawn(runtime.context(), snakko::server::run_server(std::move(options)),
                                      boost::asio::use_future);
    return done.get();
}

snakko::Result<> run_shared_server(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 2, argv + argc);
    auto options = snakko::gateway::parse_shared_options(args);
    if (!options)
        return options.error();
    snakko::runtime::Runtime runtime(options->threads);
    auto done = boost::asio::co_spawn(runtime.context(), snakko::gateway::run_shared_server(std::move(*options)),
                                      boost::asio::use_future);
    return done.get();
}

snakko::Result<> run(snakko::RunMode mode, int argc, char** argv) {
    if (mode == snakko::RunMode::Help || mode == snakko::RunMode::Version) {
        const std::string text = mode == snakko::RunMode::Help
                                     ? snakko::gateway::usage_text()
                                     : std::string(snakko::PROGRAM_NAME) + " " + std::string(snakko::VERSION) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return {};
    }
    if (mode == snakko::RunMode::SharedServer)
        return run_shared_server(argc, argv);
    if (mode != snakko::RunMode::Window) {
        snakko::runtime::Runtime runtime;
        return run_server(mode, runtime);
        // Dropping the runtime stops every task that is still running.
    }
    // The display is opened first and closed last: until the runtime has
    // stopped the network tasks, they may still ask it for a repaint.
    auto display = snakko::window::Display::open();
    if (!display)
        return display.error();
    std::optional<snakko::runtime::Runtime> runtime;
    runtime.emplace();
    // The window drops its state and connections before it returns.
    snakko::Result<> result = snakko::window::run_window(*display, argc, argv);
    runtime.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    snakko::use_parent_console();
    const snakko::RunMode mode = snakko::run_mode_from_args(argc, argv);
    snakko::Result<> result;
    try {
        result = run(mode, argc, argv);
    } catch (const std::exception& e) {
        result = snakko::fail(e.what());
    }
    if (!result) {
        const std::string line = "Error: " + result.error().text;
        // A server the window started reports to nobody: the window tells
        // its user what it could not reach. The shared server runs
        // unattended. The window and a server started by hand from Explorer
        // show the line in a box.
        if (!snakko::report_line(line) && (mode == snakko::RunMode::Window || mode == snakko::RunMode::Server))
            snakko::report_in_box(line);
        return 1;
    }
    return 0;
}
