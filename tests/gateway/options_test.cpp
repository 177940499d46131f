// The shared server's command line and its certificate files.

#include "common/scratch.hpp"
#include "common/test_ca.hpp"
#include "gateway/options.hpp"
#include "gateway/tls_context.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace test {
namespace {

using snakko::gateway::parse_shared_options;
using Args = std::vector<std::string_view>;

TEST(SharedOptions, ValuesAreReadAndDefaultsFitAProductionMachine) {
    auto defaults = parse_shared_options({});
    ASSERT_TRUE(defaults) << defaults.error().text;
    EXPECT_EQ(defaults->listen_host, "");
    EXPECT_EQ(defaults->listen_port, "443");
    EXPECT_EQ(defaults->cert, std::filesystem::path("/etc/letsencrypt/live/chat.snakkonet.dk/fullchain.pem"));
    EXPECT_EQ(defaults->key, std::filesystem::path("/etc/letsencrypt/live/chat.snakkonet.dk/privkey.pem"));
    EXPECT_GE(defaults->threads, 1);

    auto set = parse_shared_options({"--listen", "[::1]:8443", "--cert", "a.pem", "--key", "b.pem", "--data",
                                     "/var/lib/snakkonet", "--max-connections", "1000", "--threads", "3",
                                     "--trusted-proxy", "10.0.0.1", "--trusted-proxy", "10.0.0.2", "--idle-timeout",
                                     "0.5", "--ping-interval", "0.25"});
    ASSERT_TRUE(set) << set.error().text;
    EXPECT_EQ(set->listen_host, "::1");
    EXPECT_EQ(set->listen_port, "8443");
    EXPECT_EQ(set->data, std::filesystem::path("/var/lib/snakkonet"));
    EXPECT_EQ(set->max_connections, 1000u);
    EXPECT_EQ(set->threads, 3);
    EXPECT_EQ(set->trusted_proxies, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_DOUBLE_EQ(set->idle_timeout.count(), 0.5);

    auto every = parse_shared_options({"--listen", "*:443"});
    ASSERT_TRUE(every);
    EXPECT_EQ(every->listen_host, "");
}

TEST(SharedOptions, AWrongOptionIsRefusedNamingIt) {
    struct Case {
        Args args;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"--nonsense"}, "unknown option \"--nonsense\" (snakkonet --help lists them)"},
        {{"--threads"}, "--threads needs a value: --threads N"},
        {{"--threads", "0"}, "--threads: \"0\" is not a whole number from 1 to 1024"},
        {{"--max-connections", "-5"}, "--max-connections: \"-5\" is not a whole number from 1 to 4294967295"},
        {{"--max-connections", "12x"}, "--max-connections: \"12x\" is not a whole number from 1 to 4294967295"},
        {{"--listen", "443"}, "--listen: \"443\" is not ADDRESS:PORT"},
        {{"--listen", "0.0.0.0:99999"}, "--listen: \"0.0.0.0:99999\" has no port from 0 to 65535"},
        {{"--listen", "::1:443"}, "--listen: \"::1:443\": write an IPv6 address in brackets, [::1]:443"},
        {{"--idle-timeout", "soon"}, "--idle-timeout: \"soon\" is not a number from 0.001 to 86400"},
        {{"--cert", ""}, "--cert: is empty"},
        {{"--store", "/var/lib/snakkonet"}, "--store: \"/var/lib/snakkonet\" is not a postgresql:// address"},
        {{"--cluster", "10.0.0.6:6379"}, "--cluster: \"10.0.0.6:6379\" is not a redis://HOST:PORT address"},
        {{"--cluster", "redis://"}, "--cluster: \"redis://\" is not a redis://HOST:PORT address"},
        {{"--ping-interval", "60", "--idle-timeout", "30"}, "--idle-timeout must be longer than --ping-interval"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_shared_options(c.args);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().text, c.error);
    }
}

TEST(SharedOptions, TheHelpTextNamesEveryRunModeAndOption) {
    const std::string help = snakko::gateway::usage_text();
    for (const char* name : {"--local", "--server", "--server-auto", "--shared-server", "--help", "--listen", "--cert",
                             "--key", "--data", "--store", "--cluster", "--max-connections", "--threads", "--per-address",
                             "--connects-per-minute", "--registers-per-hour", "--failed-logins-per-minute",
                             "--trusted-proxy", "--flood-burst", "--flood-rate", "--flood-queue", "--ping-interval",
                             "--idle-timeout", "--handshake-timeout", "--registration-timeout"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(TlsContext, AFileThatCannotServeIsRefusedSayingWhy) {
    const TempDir dir("snakko-cert");
    const auto cert = dir.path / "fullchain.pem";
    const auto key = dir.path / "privkey.pem";
    const auto other_cert = dir.path / "other.pem";
    const auto other_key = dir.path / "other-key.pem";
    const auto garbage = dir.path / "garbage.pem";
    test_ca().write_certificate({"localhost"}, cert, key);
    test_ca().write_certificate({"localhost"}, other_cert, other_key);
    std::ofstream(garbage) << "not a certificate\n";

    auto loaded = snakko::gateway::load_tls_context(cert, key);
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_NE(snakko::gateway::describe_certificate(*loaded).find("CN=localhost"), std::string::npos);

    struct Case {
        std::filesystem::path cert;
        std::filesystem::path key;
        std::string error;
    };
    const std::vector<Case> cases{
        {dir.path / "missing.pem", key, "certificate " + utf8(dir.path / "missing.pem") + ": No such file or directory"},
        {cert, dir.path / "missing.pem", "key " + utf8(dir.path / "missing.pem") + ": No such file or directory"},
        {garbage, key, "certificate " + utf8(garbage) + ": no PEM certificate in it"},
        {cert, garbage, "key " + utf8(garbage) + ": no PEM private key in it"},
        {cert, other_key, "key " + utf8(other_key) + " does not belong to the certificate " + utf8(cert)},
    };
    for (const Case& c : cases) {
        auto refused = snakko::gateway::load_tls_context(c.cert, c.key);
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(refused.error().text.substr(0, c.error.size()), c.error);
    }
}

}  // namespace
}  // namespace test
