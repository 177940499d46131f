// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "server/hash_pool.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

// The hash runs on a pool thread and its result goes straight to the
// waiting connection's executor. (A coroutine spawned on the pool would
// queue its completion behind every hash still waiting there, so a burst
// of account commands would all be answered together, when the last hash
// is done.)
template <class Token>
auto async_prove(HashPool& pool, AccountAttempt attempt, Token&& token) {
    return asio::async_initiate<Token, void(AccountProof)>(
        [&pool](auto handler, AccountAttempt attempt) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool.executor(), [attempt = std::move(attempt), handler = std::move(handler),
                                         work = std::move(work)]() mutable {
                AccountProof proof = prove_account(attempt);
                const auto ex = work.get_executor();
                asio::dispatch(ex, [handler = std::move(handler), proof = std::move(proof)]() mutable {
                    std::move(handler)(std::move(proof));
                });
            });
        },
        token, std::move(attempt));
}

}  // namespace

HashPool::HashPool(asio::execution_context& owner) : asio::execution_context::service(owner) {}

void HashPool::shutdown() {
    // Every job is one hash; let those in flight finish.
    pool_.join();
}

asio::awaitable<AccountProof> prove_off_lock(AccountAttempt attempt) {
    const auto ex = co_await asio::this_coro::executor;
    HashPool& pool = asio::use_service<HashPool>(asio::query(ex, asio::execution::context));
    AccountProof proof = co_await async_prove(pool, std::move(attempt), asio::use_awaitable);
    co_return proof;
}

}  // namespace snakko::server
