#include "net/connection.hpp"

#include "main/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace snakko::net {

namespace asio = boost::asio;

ConnectionTarget initial_target(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--local")
            return Local{};
    }
    return Shared{};
}

ConnectionEnds start_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint) {
    (void)target;
    (void)nick;
    auto [ends, task] = make_queues();
    asio::co_spawn(
        asio::make_strand(runtime::executor()),
        [task = std::move(task), repaint]() mutable -> asio::awaitable<void> {
            // Interim: the transports are being written.
            co_await task.events.send(NetEvent::closed("not built yet"));
            repaint();
        },
        asio::detached);
    return std::move(ends);
}

}  // namespace snakko::net
