#include "gateway/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace snakko::gateway {
namespace {

// Forward secrecy and AEAD only; TLS 1.3 keeps OpenSSL's own suites.
constexpr const char* TLS12_CIPHERS =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// The fast key exchanges only. OpenSSL takes the first key share a client
// sent that the server supports, and a client that leads with P-384 costs
// the server about 2.7 ms of generic arithmetic per handshake (against
// 0.1 ms for X25519) and 2.5 kB more for the connection's whole life; such
// a client is asked again for one of these (a HelloRetryRequest).
constexpr const char* GROUPS = "X25519:P-256";

std::string utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// OpenSSL's last reason, without its numeric prefix.
std::string openssl_reason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "error " + std::to_string(code);
}

// The file's bytes, or why it cannot be read, in the system's words.
Result<std::string> read_file(const std::filesystem::path& file, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail(what + " " + utf8(file) + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(what + " " + utf8(file) + ": " + std::strerror(errno));
    return ok(std::move(bytes));
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

Result<TlsContext> load_tls_context(const std::filesystem::path& cert, const std::filesystem::path& key) {
    ERR_clear_error();
    auto cert_pem = read_file(cert, "certificate");
    if (!cert_pem)
        return cert_pem.error();
    auto key_pem = read_file(key, "key");
    if (!key_pem)
        return key_pem.error();

    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context)
        return fail("TLS: " + openssl_reason());
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Writes take what fits and may be retried from a buffer that has grown
    // and moved (the stream appends while a write waits); idle connections
    // give their record buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_set_cipher_list(ctx, TLS12_CIPHERS) != 1 || SSL_CTX_set1_groups_list(ctx, GROUPS) != 1)
        return fail("TLS settings: " + openssl_reason());

    // The chain: the first certificate is the server's, the rest its issuers.
    std::unique_ptr<BIO, BioFree> chain(BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size())));
    X509* leaf = PEM_read_bio_X509_AUX(chain.get(), nullptr, nullptr, nullptr);
    if (leaf == nullptr)
        return fail("certificate " + utf8(cert) + ": no PEM certificate in it (" + openssl_reason() + ")");
    const int used = SSL_CTX_use_certificate(ctx, leaf);
    X509_free(leaf);
    if (used != 1)
        return fail("certificate " + utf8(cert) + ": " + openssl_reason());
    SSL_CTX_clear_chain_certs(ctx);
    while (X509* issuer = PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr)) {
        if (SSL_CTX_add0_chain_cert(ctx, issuer) != 1) {
            X509_free(issuer);
            return fail("certificate " + utf8(cert) + ": " + openssl_reason());
        }
    }
    // The end of the file ends the loop; anything else is a broken entry.
    if (ERR_GET_REASON(ERR_peek_last_error()) != PEM_R_NO_START_LINE && ERR_peek_last_error() != 0)
        return fail("certificate " + utf8(cert) + ": " + openssl_reason());
    ERR_clear_error();

    std::unique_ptr<BIO, BioFree> key_bio(BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size())));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
    if (pkey == nullptr)
        return fail("key " + utf8(key) + ": no PEM private key in it (" + openssl_reason() + ")");
    const int key_used = SSL_CTX_use_PrivateKey(ctx, pkey);
    EVP_PKEY_free(pkey);
    if (key_used != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        return fail("key " + utf8(key) + " does not belong to the certificate " + utf8(cert));
    }
    return context;
}

std::string describe_certificate(const TlsContext& context) {
    X509* cert = SSL_CTX_get0_certificate(context.get());
    if (cert == nullptr)
        return "no certificate";
    char subject[256] = {};
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    ASN1_TIME_print(out.get(), X509_get0_notAfter(cert));
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    return std::string(subject) + ", valid until " + std::string(data, static_cast<std::size_t>(n));
}

}  // namespace snakko::gateway
