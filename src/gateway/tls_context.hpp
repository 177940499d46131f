#pragma once
// The shared server's TLS settings and its certificate, loaded from PEM files
// and loaded again on request without disturbing the connections that use
// the one before.

#include "base/result.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace snakko::gateway {

using TlsContext = std::shared_ptr<SSL_CTX>;

// TLS 1.2 and 1.3 only, forward-secret AEAD suites, no compression, no
// renegotiation, no session tickets or cache (clients do not resume), and
// buffers released while a connection idles. Fails naming the file and what
// is wrong with it: unreadable, not PEM, no certificate, or a key that does
// not belong to the certificate.
Result<TlsContext> load_tls_context(const std::filesystem::path& cert, const std::filesystem::path& key);

// The certificate's subject and the end of its validity, for the log.
std::string describe_certificate(const TlsContext& context);

// The context new connections get. A connection's SSL object holds a
// reference of its own, so one made before a reload keeps the old context.
class CurrentContext {
public:
    explicit CurrentContext(TlsContext first) : context_(std::move(first)) {}
    TlsContext get() const {
        std::lock_guard guard(mutex_);
        return context_;
    }
    void set(TlsContext next) {
        std::lock_guard guard(mutex_);
        context_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;
    TlsContext context_;
};

}  // namespace snakko::gateway
