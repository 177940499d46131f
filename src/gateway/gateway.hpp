#pragma once
// What every connection of the shared server shares: the options, the
// server's state, the TLS context, the limits per address, the figures the
// log reports, and the list of connections that a stop closes.

#include "gateway/limits.hpp"
#include "gateway/options.hpp"
#include "gateway/tls_context.hpp"
#include "server/connection.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace snakko::gateway {

struct Stats {
    std::atomic<std::uint64_t> connections{0};  // sockets accepted and not yet closed
    std::atomic<std::uint64_t> registered{0};   // of them, with NICK and USER done
    std::atomic<std::uint64_t> lines_in{0};
    std::atomic<std::uint64_t> lines_out{0};
    std::atomic<std::uint64_t> refused_full{0};  // answered 503
};

class Session;

// Every session that has started and not yet ended, for a stop to reach.
class SessionList {
public:
    void add(Session& session);
    void remove(Session& session) noexcept;
    // Every session that still lives, taken under the lock.
    std::vector<std::shared_ptr<Session>> snapshot();

private:
    std::mutex mutex_;
    Session* first_ = nullptr;
};

struct Gateway {
    Gateway(SharedOptions o, std::shared_ptr<server::SharedState> state, TlsContext context)
        : options(std::move(o)),
          shared(std::move(state)),
          tls(std::move(context)),
          addresses(AddressLimits{options.per_address, options.connects_per_minute, options.registers_per_hour,
                                  options.failed_logins_per_minute}) {}

    bool trusts(const boost::asio::ip::address& peer) const {
        for (const auto& proxy : trusted_proxies)
            if (proxy == peer)
                return true;
        return false;
    }

    const SharedOptions options;
    std::shared_ptr<server::SharedState> shared;
    CurrentContext tls;
    AddressBook addresses;
    std::vector<boost::asio::ip::address> trusted_proxies;
    Stats stats;
    SessionList sessions;
    std::atomic<bool> stopping{false};
};

}  // namespace snakko::gateway
