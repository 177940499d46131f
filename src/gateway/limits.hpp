#pragma once
// The public server's limits per client address and per connection, as IRC
// servers set them: how many connections an address holds and opens, how
// often it may create an account or fail a login (Argon2 is expensive, and
// guessing must be slow), and how fast one connection may send lines.

#include <boost/asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace snakko::gateway {

using Clock = std::chrono::steady_clock;

// A rate: `capacity` at once, refilled at `per_second`. Starts full.
class TokenBucket {
public:
    TokenBucket() = default;
    TokenBucket(double capacity, double per_second) : capacity_(capacity), rate_(per_second), tokens_(capacity) {}

    // Takes one token when there is one.
    bool take(Clock::time_point now) {
        refill(now);
        if (tokens_ < 1.0)
            return false;
        tokens_ -= 1.0;
        return true;
    }
    bool has(Clock::time_point now) {
        refill(now);
        return tokens_ >= 1.0;
    }
    // Takes one token even when there is none; the debt is paid first.
    void spend(Clock::time_point now) {
        refill(now);
        tokens_ -= 1.0;
    }
    // When the next token is there (now when it is).
    Clock::time_point next_token(Clock::time_point now) {
        refill(now);
        if (tokens_ >= 1.0)
            return now;
        const double wait = (1.0 - tokens_) / rate_;
        return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
    }
    bool full(Clock::time_point now) {
        refill(now);
        return tokens_ >= capacity_;
    }

private:
    void refill(Clock::time_point now) {
        if (now > last_) {
            tokens_ = std::min(capacity_, tokens_ + std::chrono::duration<double>(now - last_).count() * rate_);
            last_ = now;
        }
    }

    double capacity_ = 1;
    double rate_ = 1;
    double tokens_ = 1;
    Clock::time_point last_{};
};

// A client address as the limits count it: an IPv4 address, or the /64
// network of an IPv6 one (which one subscriber usually gets whole).
struct AddressKey {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const AddressKey&, const AddressKey&) = default;
};

AddressKey address_key(const boost::asio::ip::address& address);

struct AddressKeyHash {
    std::size_t operator()(const AddressKey& key) const noexcept;
};

struct AddressLimits {
    std::size_t connections = 20;          // at once
    std::size_t connects_per_minute = 30;  // new ones
    std::size_t registers_per_hour = 5;
    std::size_t failed_logins_per_minute = 5;
};

// What the listener decides for a new connection.
enum class Admission {
    admitted,        // counted; release() when it ends
    too_many,        // over the connections at once: refused with a reason
    too_fast,        // over the new connections a minute: refused with a reason
    dropped,         // refused already with a reason meanwhile: closed at once
};

// Every address with a connection or a rate not yet back to full. One lock,
// taken briefly; the table is thinned by prune().
class AddressBook {
public:
    explicit AddressBook(AddressLimits limits) : limits_(limits) {}

    Admission admit(const AddressKey& key, Clock::time_point now);
    // For a refused connection once its reason is sent.
    void refusal_done(const AddressKey& key);
    void release(const AddressKey& key);

    // Takes one of the address's account registrations.
    bool may_register(const AddressKey& key, Clock::time_point now);
    // Whether the address has a failed login left to make, and counting one.
    bool may_try_login(const AddressKey& key, Clock::time_point now);
    void login_failed(const AddressKey& key, Clock::time_point now);

    // Forgets addresses with nothing open and every rate full again.
    void prune(Clock::time_point now);
    std::size_t size() const;

private:
    struct Entry {
        std::size_t connections = 0;
        std::size_t refusing = 0;  // refused connections still being told why
        TokenBucket connects;
        TokenBucket registers;
        TokenBucket failed_logins;
    };
    Entry& entry(const AddressKey& key);

    AddressLimits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<AddressKey, Entry, AddressKeyHash> entries_;
};

// Flood control of one connection: a burst of lines, then a steady rate.
// Lines beyond wait; a connection with more than `queue` lines waiting is
// ended.
struct FloodLimits {
    std::size_t burst = 10;
    double rate = 2.0;
    std::size_t queue = 50;
};

}  // namespace snakko::gateway
