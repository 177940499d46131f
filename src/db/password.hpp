#pragma once
// Password hashing for accounts: Argon2id in the PHC string format.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::db {

// The costs every new hash is made with.
inline constexpr std::uint32_t HASH_MEMORY_KIB = 19456;
inline constexpr std::uint32_t HASH_PASSES = 2;
inline constexpr std::uint32_t HASH_LANES = 1;
inline constexpr std::size_t HASH_BYTES = 32;
inline constexpr std::size_t SALT_BYTES = 16;

// Ceilings for costs read back from a stored hash. Checking runs while the
// server's one lock is held, so a stored string (an imported database, a
// hand-edited row) must not be able to demand gigabytes or minutes. Four times
// our own memory and a few passes and lanes leave room for stronger hashes
// made elsewhere.
inline constexpr std::uint32_t MAX_VERIFY_MEMORY_KIB = 4 * HASH_MEMORY_KIB;
inline constexpr std::uint32_t MAX_VERIFY_PASSES = 8;
inline constexpr std::uint32_t MAX_VERIFY_LANES = 8;

inline constexpr std::size_t MIN_PASSWORD_CHARS = 8;
inline constexpr std::size_t MAX_PASSWORD_CHARS = 128;

enum class HashVariant { argon2d, argon2i, argon2id };

struct HashCosts {
    HashVariant variant;
    std::uint32_t version;  // 0x10 when the string names none
    std::uint32_t memory_kib;
    std::uint32_t passes;
    std::uint32_t lanes;

    friend bool operator==(const HashCosts&, const HashCosts&) = default;
};

// Variant, version and costs of a PHC string; nothing when its head is not
// "$argon2{d,i,id}$[v=N$]m=N,t=N,p=N$".
std::optional<HashCosts> parse_hash_costs(std::string_view phc);

// A fresh PHC string of `password` with a new random salt and our own costs.
Result<std::string> hash_password(std::string_view password);

// True only when `phc` is a well-formed Argon2 string within the ceilings
// above and `password` matches it.
bool verify_password(std::string_view phc, std::string_view password);

}  // namespace snakko::db
