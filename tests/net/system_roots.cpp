#include "system_roots.hpp"

#include "common/process.hpp"

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>
#endif

namespace test {

#if defined(_WIN32)

// Adding a root on a real Windows machine makes the system ask its user;
// Wine's store has no such guard.
std::optional<std::string> system_roots_unavailable() {
    if (!under_wine())
        return "adding a root on a real Windows machine asks its user; this case runs under Wine";
    return std::nullopt;
}

ScopedSystemRoot::ScopedSystemRoot(const std::string& pem) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr))
        return;
    std::string der(size, '\0');
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
        return;
    store_ = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store_ == nullptr)
        return;
    PCCERT_CONTEXT added = nullptr;
    if (::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added))
        added_ = const_cast<CERT_CONTEXT*>(added);
    // A store opened elsewhere sees the change once it is written out.
    ::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

ScopedSystemRoot::~ScopedSystemRoot() {
    // Deleting takes the context that the store handed out for the addition.
    if (added_ != nullptr)
        ::CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
    if (store_ != nullptr)
        ::CertCloseStore(store_, 0);
}

#else

std::optional<std::string> system_roots_unavailable() {
    return "Linux trusts OpenSSL's own files, which SSL_CERT_FILE replaces; only Windows has a root store";
}

ScopedSystemRoot::ScopedSystemRoot(const std::string&) {}
ScopedSystemRoot::~ScopedSystemRoot() = default;

#endif

}  // namespace test
