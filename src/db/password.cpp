/*
 * Creates and checks Argon2 password hashes stored as PHC strings. hash_password makes a string
 * with a fresh salt and the fixed costs; verify_password first has parse_hash_costs read the costs
 * out of the stored string, and passes it to libargon2 only if they stay within the ceilings.
 */
#include "db/password.hpp"

#include "base/random.hpp"

#include <argon2.h>

#include <array>
#include <charconv>
#include <span>

namespace snakko::db {

namespace {

// Consumes `prefix` from the front of `s`.
bool take(std::string_view& s, std::string_view prefix) {
    // A mismatch leaves `s` untouched, which lets the parser try one prefix after another.
    if (!s.starts_with(prefix))
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Consumes a decimal number that fits 32 bits; overlong numbers are refused
// rather than wrapped, so a huge cost can never pass as a small one.
bool take_number(std::string_view& s, std::uint32_t& out) {
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return false;
    // Stops at the first non-digit: "19456,t=2" yields 19456 and leaves ",t=2". 4294967295 is the
    // largest value accepted.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc{})
        return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

argon2_type to_argon2(HashVariant v) {
    switch (v) {
    case HashVariant::argon2d: return Argon2_d;
    case HashVariant::argon2i: return Argon2_i;
    case HashVariant::argon2id: return Argon2_id;
    }
    return Argon2_id;
}

}  // namespace

std::optional<HashCosts> parse_hash_costs(std::string_view phc) {
    HashCosts c{};
    // "$argon2id$" must be tried before "$argon2i" would match its head.
    if (take(phc, "$argon2id$"))
        c.variant = HashVariant::argon2id;
    else if (take(phc, "$argon2i$"))
        c.variant = HashVariant::argon2i;
    else if (take(phc, "$argon2d$"))
        c.variant = HashVariant::argon2d;
    else
        return std::nullopt;

    // The version field is optional, so the default is set first; once "v=" is present, a
    // malformed number fails the whole parse.
    c.version = ARGON2_VERSION_10;
    if (take(phc, "v=")) {
        if (!take_number(phc, c.version) || !take(phc, "$"))
            return std::nullopt;
    }
    // Each step consumes its piece, so the order of the chain is the required field order. What
    // follows the last "$", salt and hash, is not examined here.
    if (!take(phc, "m=") || !take_number(phc, c.memory_kib) || !take(phc, ",t=") ||
        !take_number(phc, c.passes) || !take(phc, ",p=") || !take_number(phc, c.lanes) || !take(phc, "$"))
        return std::nullopt;
    return c;
}

Result<std::string> hash_password(std::string_view password) {
    std::array<std::byte, SALT_BYTES> salt{};
    if (!secure_random(salt))
        return fail("random source failed");

    // "$argon2id$v=19$m=19456,t=2,p=1$" + 22 + "$" + 43 comes to 97 bytes.
    std::array<char, 160> encoded{};
    // Passes come before memory in this call; both are plain integers, so swapping them would
    // still compile.
    const int rc = argon2id_hash_encoded(HASH_PASSES, HASH_MEMORY_KIB, HASH_LANES, password.data(),
                                         password.size(), salt.data(), salt.size(), HASH_BYTES,
                                         encoded.data(), encoded.size());
    if (rc != ARGON2_OK)
        return fail(argon2_error_message(rc));
    return ok(std::string(encoded.data()));
}

bool verify_password(std::string_view phc, std::string_view password) {
    const auto costs = parse_hash_costs(phc);
    // Checked before argon2_verify, which allocates and computes by the string's own costs: 4 *
    // 19456 = 77824 KiB is still allowed, 77825 is refused.
    if (!costs || costs->memory_kib > MAX_VERIFY_MEMORY_KIB || costs->passes > MAX_VERIFY_PASSES ||
        costs->lanes > MAX_VERIFY_LANES)
        return false;
    const std::string encoded(phc);  // libargon2 wants it NUL-terminated
    return argon2_verify(encoded.c_str(), password.data(), password.size(), to_argon2(costs->variant)) ==
           ARGON2_OK;
}

}  // namespace snakko::db
