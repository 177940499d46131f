/*
 * Limits what one network address may do: open connections, connection rate, registrations and
 * failed logins. Callers turn an address into a key with address_key and pass it to AddressBook,
 * which keeps one entry per key under a single mutex. An admitted connection must be paired with
 * release, and a too_many or too_fast answer with refusal_done; a dropped one counts nothing and
 * needs neither. prune forgets entries that no longer hold any state.
 */
#include "gateway/limits.hpp"

#include <algorithm>

namespace snakko::gateway {

AddressKey address_key(const boost::asio::ip::address& address) {
    AddressKey key;
    if (address.is_v4() || (address.is_v6() && address.to_v6().is_v4_mapped())) {
        const auto v4 = address.is_v4() ? address.to_v4()
                                         : boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                                                            address.to_v6());
        const auto bytes = v4.to_bytes();
        // As an IPv4-mapped IPv6 address, so the two never meet.
        key.bytes[10] = key.bytes[11] = 0xff;
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin() + 12);
        return key;
    }
    // Only the first 8 bytes of an IPv6 address count, so all addresses in one /64 network share
    // their limits, and a client cannot escape them by changing the lower half.
    const auto bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.begin() + 8, key.bytes.begin());
    return key;
}

std::size_t AddressKeyHash::operator()(const AddressKey& key) const noexcept {
    // FNV-1a over the sixteen bytes.
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : key.bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

// Does not lock; callers already hold mutex_. A new entry gets the whole allowance and a rate per
// second: 30 connects a minute become 30.0 and 0.5.
AddressBook::Entry& AddressBook::entry(const AddressKey& key) {
    const auto [found, made] = entries_.try_emplace(key);
    if (made) {
        Entry& e = found->second;
        e.connects = TokenBucket(static_cast<double>(limits_.connects_per_minute), limits_.connects_per_minute / 60.0);
        e.registers = TokenBucket(static_cast<double>(limits_.registers_per_hour), limits_.registers_per_hour / 3600.0);
        e.failed_logins =
            TokenBucket(static_cast<double>(limits_.failed_logins_per_minute), limits_.failed_logins_per_minute / 60.0);
    }
    return found->second;
}

Admission AddressBook::admit(const AddressKey& key, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    Entry& e = entry(key);
    // Tested before this connection is counted: with a limit of 3, the third is let in and the
    // fourth is over. When both limits are broken, too_many is the answer.
    const bool over = e.connections >= limits_.connections;
    // Every attempt takes from the rate, refused ones too, so a client that
    // keeps knocking stays refused.
    const bool fast = !e.connects.take(now);
    if (!over && !fast) {
        ++e.connections;
        return Admission::admitted;
    }
    // Telling why costs a TLS handshake: one at a time per address.
    if (e.refusing != 0)
        return Admission::dropped;
    ++e.refusing;
    return over ? Admission::too_many : Admission::too_fast;
}

void AddressBook::refusal_done(const AddressKey& key) {
    std::lock_guard guard(mutex_);
    const auto found = entries_.find(key);
    // Looks the entry up without making one, and the test against zero keeps an extra call from
    // taking the count below it.
    if (found != entries_.end() && found->second.refusing != 0)
        --found->second.refusing;
}

void AddressBook::release(const AddressKey& key) {
    std::lock_guard guard(mutex_);
    const auto found = entries_.find(key);
    if (found != entries_.end() && found->second.connections != 0)
        --found->second.connections;
}

bool AddressBook::may_register(const AddressKey& key, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    return entry(key).registers.take(now);
}

// Only asks whether an attempt is left. The cost is charged by login_failed, so successful logins
// use up nothing.
bool AddressBook::may_try_login(const AddressKey& key, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    return entry(key).failed_logins.has(now);
}

void AddressBook::login_failed(const AddressKey& key, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    entry(key).failed_logins.spend(now);
}

void AddressBook::prune(Clock::time_point now) {
    std::lock_guard guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        // An entry is dropped only when a fresh one from entry() would be equivalent: no counts
        // and every bucket full. Dropping it sooner would hand the address a new allowance or lose
        // a count that release still has to lower.
        const bool idle = e.connections == 0 && e.refusing == 0 && e.connects.full(now) && e.registers.full(now) &&
                          e.failed_logins.full(now);
        it = idle ? entries_.erase(it) : std::next(it);
    }
}

std::size_t AddressBook::size() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

}  // namespace snakko::gateway
