/*
 * Checks the password helpers from the outside: reading costs from a PHC string, counting
 * characters, and hashing followed by verifying. The first two run through tables of cases, each
 * with a trace that names the failing input. The last makes a real hash and tries it against
 * right, wrong and damaged input.
 */
#include "base/utf8.hpp"
#include "db/password.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace snakko::db {

// Has to stand in the namespace of HashCosts, where argument-dependent lookup from gtest finds it;
// the unnamed namespace below would hide it. The version prints in decimal, so 0x13 shows as 19.
std::ostream& operator<<(std::ostream& os, const HashCosts& c) {
    return os << "{variant " << static_cast<int>(c.variant) << ", v=" << c.version << ", m=" << c.memory_kib
              << ", t=" << c.passes << ", p=" << c.lanes << "}";
}

namespace {

TEST(PasswordTest, CostsAreReadFromTheHeadOfAPhcString) {
    struct Case {
        const char* phc;
        std::optional<HashCosts> expected;
    };
    // A string without a version field counts as 0x10. The largest 32-bit costs are accepted even
    // with nothing after the last dollar sign, since only the head is read, but that dollar sign
    // itself is required. Costs in another order, a negative number and unknown variants give no
    // result.
    const Case cases[] = {
        {"$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", HashCosts{HashVariant::argon2id, 0x13, 19456, 2, 1}},
        {"$argon2i$v=19$m=32,t=3,p=4$c2FsdA$aGFzaA", HashCosts{HashVariant::argon2i, 0x13, 32, 3, 4}},
        {"$argon2d$m=8,t=1,p=1$c2FsdA$aGFzaA", HashCosts{HashVariant::argon2d, 0x10, 8, 1, 1}},
        {"$argon2id$v=19$m=4294967295,t=4294967295,p=4294967295$", HashCosts{HashVariant::argon2id, 0x13,
                                                                            4294967295u, 4294967295u, 4294967295u}},
        {"$argon2id$v=19$m=4294967296,t=1,p=1$c2FsdA$aGFzaA", std::nullopt},  // would wrap to 0
        {"$argon2id$v=19$t=2,m=19456,p=1$c2FsdA$aGFzaA", std::nullopt},
        {"$argon2id$v=19$m=-1,t=2,p=1$c2FsdA$aGFzaA", std::nullopt},
        {"$argon2id$v=19$m=19456,t=2,p=1", std::nullopt},
        {"$argon2x$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", std::nullopt},
        {"$scrypt$ln=16,r=8,p=1$c2FsdA$aGFzaA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phc);
        EXPECT_EQ(parse_hash_costs(c.phc), c.expected);
    }
}

TEST(PasswordTest, CharactersAreUnicodeScalarValues) {
    struct Case {
        const char* text;
        std::size_t chars;
    };
    // Bytes and characters differ here: "æøå" is six bytes and counts 3, "€" is three bytes and
    // counts 1, and the emoji is four bytes and counts 1. Tabs and blanks count as well.
    const Case cases[] = {{"", 0}, {"abc", 3}, {"æøå", 3}, {"€", 1}, {"😀a", 2}, {"a\tb c", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(count_scalars(c.text), c.chars);
    }
}

TEST(PasswordTest, OwnHashVerifiesOnlyItsPassword) {
    const std::string phc = hash_password("kodeord1").value();
    EXPECT_TRUE(verify_password(phc, "kodeord1"));
    EXPECT_FALSE(verify_password(phc, "kodeord2"));
    EXPECT_FALSE(verify_password(phc, ""));
    // A string cut short is not a hash.
    EXPECT_FALSE(verify_password(phc.substr(0, phc.size() - 1), "kodeord1"));
}

}  // namespace
}  // namespace snakko::db
