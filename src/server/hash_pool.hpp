#pragma once
// The server's Argon2 work runs on a small pool of threads of its own: outside
// the state lock, so no other connection waits for it, and bounded, so
// hashing never takes the runtime's two workers from the chat.

#include "server/dispatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace snakko::server {

inline constexpr int HASH_THREADS = 2;

// One pool per io_context, as a service of it, made on first use (after the
// sockets and strands of the connections that use it). Services are shut down
// newest first, so the context's destruction first waits here for the hashes
// in flight; their results then go into handler queues that the context
// destroys with everything else, and nothing is handed to a context that is
// gone.
class HashPool : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;

    explicit HashPool(boost::asio::execution_context& owner);
    boost::asio::thread_pool::executor_type executor() noexcept { return pool_.get_executor(); }

private:
    void shutdown() override;

    boost::asio::thread_pool pool_{HASH_THREADS};
};

// Runs the Argon2 step of the attempt on the hash pool of the calling
// coroutine's context and resumes the caller, on its own executor, with the
// result.
boost::asio::awaitable<AccountProof> prove_off_lock(AccountAttempt attempt);

}  // namespace snakko::server
