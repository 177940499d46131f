// The trusted roots of the platform. Kept apart from the other TLS code: the
// Windows certificate headers define names that clash with OpenSSL's.

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>
// wincrypt.h names some of OpenSSL's types as macros.
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_ISSUER_AND_SERIAL
#undef PKCS7_SIGNER_INFO
#undef OCSP_REQUEST
#undef OCSP_RESPONSE
#endif

#include "base/environment.hpp"
#include "net/task.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace snakko::net::detail {

namespace {

// OpenSSL's own lookup, which reads SSL_CERT_FILE and SSL_CERT_DIR first.
error_code use_default_paths(SSL_CTX* context) {
    if (::SSL_CTX_set_default_verify_paths(context) != 1)
        return last_ssl_error();
    return {};
}

}  // namespace

#if defined(_WIN32)

error_code use_system_trust(SSL_CTX* context) {
    // Someone who names certificate files means them to be the whole trust.
    if (env_path("SSL_CERT_FILE") || env_path("SSL_CERT_DIR"))
        return use_default_paths(context);
    const HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr)
        return {static_cast<int>(::GetLastError()), boost::system::system_category()};
    X509_STORE* trusted = ::SSL_CTX_get_cert_store(context);
    PCCERT_CONTEXT entry = nullptr;
    while ((entry = ::CertEnumCertificatesInStore(roots, entry)) != nullptr) {
        // A certificate OpenSSL cannot read, or one it holds already, is
        // simply not added.
        const unsigned char* der = entry->pbCertEncoded;
        if (X509* cert = ::d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded))) {
            ::X509_STORE_add_cert(trusted, cert);
            ::X509_free(cert);
        }
    }
    ::CertCloseStore(roots, 0);
    ::ERR_clear_error();
    return {};
}

#else

error_code use_system_trust(SSL_CTX* context) { return use_default_paths(context); }

#endif

}  // namespace snakko::net::detail
