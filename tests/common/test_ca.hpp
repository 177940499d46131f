#pragma once
// A CA made at test time and server certificates signed by it.

#include "common/scratch.hpp"

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A CA and server certificates signed by it, made fresh for the test run.
// Constructing a trusted one points SSL_CERT_FILE of this process at the CA,
// so the client's default verification trusts it.
// How a server certificate differs from a good one.
struct CertShape {
    long not_before = -3600;  // seconds from now
    long not_after = 86400;
    bool self_signed = false;  // signed by its own key instead of the CA's
};

class TestCa {
public:
    // An untrusted CA may be given a name of its own.
    explicit TestCa(bool trusted = true, const std::string& name = "Stranger CA");
    // A server context presenting a certificate for `names` (DNS names, or
    // IP addresses written as such).
    void use_certificate(boost::asio::ssl::context& server, const std::vector<std::string>& names,
                         const CertShape& shape = {}) const;
    // The same certificate (with the CA after it, as a chain) and its key as
    // PEM files, for a server that loads them itself.
    void write_certificate(const std::vector<std::string>& names, const std::filesystem::path& cert_file,
                           const std::filesystem::path& key_file) const;
    // The CA's own certificate.
    std::string certificate_pem() const;
    // The file SSL_CERT_FILE names while a trusted CA lives.
    std::filesystem::path ca_file() const { return dir_.path / "ca.pem"; }

private:
    struct Keys;
    std::shared_ptr<Keys> keys_;
    TempDir dir_;
    std::optional<ScopedEnv> trust_;
};

const TestCa& test_ca();

}  // namespace test
