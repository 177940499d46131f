#pragma once
// Template definitions for task.hpp.
//
// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/error.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>

namespace snakko::net::detail {

template <class State, class Open, class Abandon>
asio::awaitable<error_code> open_within(std::shared_ptr<State> state, Open open, Abandon abandon,
                                        Clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    // Shared with the completion handler, which may push its result long after a time-out has
    // ended this coroutine.
    auto done = std::make_shared<Queue<error_code>>(1);
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, open(state),
                   [done, state](std::exception_ptr failure, error_code ec) {
                       // An exception comes without an error code, and would otherwise read as a
                       // successful opening.
                       if (failure && !ec)
                           ec = asio::error::fault;
                       done->try_push(ec);
                   });
    auto first = co_await (pop_waiting(*done) || sleep_for(limit));
    if (first.index() == 0) {
        if (auto ec = std::get<0>(first))
            co_return *ec;
        co_return asio::error::operation_aborted;
    }
    abandon(*state);
    co_return make_error_code(NetError::timed_out);
}

}  // namespace snakko::net::detail
