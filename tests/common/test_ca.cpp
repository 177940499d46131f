/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL: a self-signed CA and the server
 * certificates it signs. The TestCa constructor builds the CA and, when it is to be trusted,
 * writes it to a file in its own folder and points SSL_CERT_FILE there. use_certificate and
 * write_certificate both go through issue(), which makes a new key on every call, with the next
 * serial number from the shared Keys. Certificates are always filled in first, then extended, then
 * signed.
 */
#include "common/test_ca.hpp"

#include <boost/asio/ip/address.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

namespace test {
namespace asio = boost::asio;

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// The context names issuer and subject because some values are computed from them: "hash" is
// derived from the subject's public key, which must therefore be set already. X509_add_ext stores
// a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate, so that the caller can still add extensions, which the
// signature has to cover. The times are offsets from now in seconds; by default it has been valid
// for an hour and stays so for a day.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial, long not_before = -3600,
               long not_after = 86400) {
    Cert cert(X509_new());
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, as a self-signed one must.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and loads without a password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace

struct TestCa::Keys {
    Key ca_key;
    Cert ca_cert;
    // The CA itself has serial 1. The counter is atomic so that simultaneous calls of the const
    // methods still get different numbers.
    std::atomic<long> serial{2};
};

TestCa::TestCa(bool trusted, const std::string& name) : keys_(std::make_shared<Keys>()) {
    keys_->ca_key = make_key();
    keys_->ca_cert = make_cert(keys_->ca_key.get(), trusted ? "Snakkonet Test CA" : name, nullptr, 1);
    add_extension(keys_->ca_cert.get(), keys_->ca_cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(keys_->ca_cert.get(), keys_->ca_cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(keys_->ca_cert.get(), keys_->ca_cert.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the size of the signature, or 0 on failure.
    check(X509_sign(keys_->ca_cert.get(), keys_->ca_key.get(), EVP_sha256()) > 0, "sign CA");
    if (!trusted)
        return;
    const auto file = dir_.path / "ca.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // SSL_CERT_FILE names it.
    std::ofstream(file) << pem_of(keys_->ca_cert.get());
    // Replaces the system bundle for this process, while the CA lives.
    trust_.emplace("SSL_CERT_FILE", utf8(file));
}

namespace {

// A server certificate for `names` and its key, as PEM.
std::pair<std::string, std::string> issue(EVP_PKEY* ca_key, X509* ca_cert, long serial,
                                          const std::vector<std::string>& names, const CertShape& shape = {}) {
    Key key = make_key();
    // With no issuer, make_cert uses the certificate's own name; `ca_cert` is then pointed at the
    // new certificate so that the extensions see it as their issuer.
    if (shape.self_signed) {
        ca_key = key.get();
        ca_cert = nullptr;
    }
    // The first name also becomes the common name, so `names` must not be empty.
    Cert cert = make_cert(key.get(), names.front(), ca_cert, serial, shape.not_before, shape.not_after);
    if (shape.self_signed)
        ca_cert = cert.get();
    std::string san;
    for (const auto& n : names) {
        boost::system::error_code ec;
        asio::ip::make_address(n, ec);
        san += (san.empty() ? "" : ",") + std::string(ec ? "DNS:" : "IP:") + n;
    }
    add_extension(cert.get(), ca_cert, NID_subject_alt_name, san);
    add_extension(cert.get(), ca_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), ca_cert, NID_ext_key_usage, "serverAuth");
    check(X509_sign(cert.get(), ca_key, EVP_sha256()) > 0, "sign server");
    return {pem_of(cert.get()), pem_of(key.get())};
}

}  // namespace

void TestCa::use_certificate(asio::ssl::context& server, const std::vector<std::string>& names,
                             const CertShape& shape) const {
    const auto [cert_pem, key_pem] = issue(keys_->ca_key.get(), keys_->ca_cert.get(), keys_->serial++, names, shape);
    server.use_certificate_chain(asio::buffer(cert_pem));
    server.use_private_key(asio::buffer(key_pem), asio::ssl::context::pem);
}

void TestCa::write_certificate(const std::vector<std::string>& names, const std::filesystem::path& cert_file,
                               const std::filesystem::path& key_file) const {
    const auto [cert_pem, key_pem] = issue(keys_->ca_key.get(), keys_->ca_cert.get(), keys_->serial++, names);
    // The server's certificate has to come first, followed by its issuer; that is the order a
    // chain file is read in.
    std::ofstream(cert_file, std::ios::binary) << cert_pem << certificate_pem();
    std::ofstream(key_file, std::ios::binary) << key_pem;
}

std::string TestCa::certificate_pem() const { return pem_of(keys_->ca_cert.get()); }

const TestCa& test_ca() {
    // Made on the first call and kept until the program ends, so SSL_CERT_FILE stays redirected
    // for the rest of the run.
    static const TestCa ca;
    return ca;
}

}  // namespace test
