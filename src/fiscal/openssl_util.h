#pragma once
// Owning handles for the OpenSSL objects fiscal verification keeps, and OpenSSL's error text.
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kestrova::fiscal {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A shared, immutable certificate or key (OpenSSL counts its own references).
std::shared_ptr<X509> share(X509Ptr x);
std::shared_ptr<EVP_PKEY> share(PkeyPtr k);

// The reason texts of OpenSSL's error queue joined by ": " (the queue is emptied);
// `fallback` when the queue is empty.
std::string openssl_error_text(const char* fallback);

// Loads OpenSSL's default and legacy providers once: older exports encrypt with RC2.
void load_crypto_providers();

}  // namespace kestrova::fiscal
