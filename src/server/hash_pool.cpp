/*
 * Moves the Argon2 step from a connection's coroutine to a pool thread and back: the caller is
 * suspended meanwhile, not blocked, and an exception thrown by the step is rethrown at its
 * co_await.
 */
#include "server/hash_pool.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

// Takes the attempt by value: it must live in this coroutine's frame, as prove_account only gets a
// reference.
asio::awaitable<AccountProof> prove_here(AccountAttempt attempt) { co_return prove_account(attempt); }

}  // namespace

HashPool::HashPool(asio::execution_context& owner) : asio::execution_context::service(owner) {}

void HashPool::shutdown() {
    // Every job is one hash; let those in flight finish.
    pool_.join();
}

asio::awaitable<AccountProof> prove_off_lock(AccountAttempt attempt) {
    const auto ex = co_await asio::this_coro::executor;
    HashPool& pool = asio::use_service<HashPool>(asio::query(ex, asio::execution::context));
    auto job = prove_here(std::move(attempt));
    auto done = asio::co_spawn(pool.executor(), std::move(job), asio::use_awaitable);
    AccountProof proof = co_await std::move(done);
    co_return proof;
}

}  // namespace snakko::server
