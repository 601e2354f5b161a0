#pragma once
// The blocking HTTPS client of fiscal verification: the shop's certificate as TLS client
// identity, extra trusted roots beside the system store, 4 s to connect and 8 s per request.
// The configuration is immutable and shared; every request gets its own curl handle, so any
// number of threads may use one client at once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "json/result.h"

namespace kestrova::fiscal {

struct HttpsConfig {
    std::shared_ptr<EVP_PKEY> key;             // client identity: the key ...
    std::vector<std::shared_ptr<X509>> chain;  // ... its certificate, then the rest of the chain
    std::vector<std::shared_ptr<X509>> extra_roots;  // trusted beside the system store
    bool verify_server = true;
    long connect_timeout_ms = 4000;
    long timeout_ms = 8000;  // the whole request: connect, send, answer
};

struct HttpAnswer {
    long status = 0;
    std::string content_type;
    std::string body;
};

// Answers are read up to this size; a longer one fails the request.
inline constexpr std::size_t https_answer_cap = 1 << 20;

struct HttpsClient {
    std::shared_ptr<const HttpsConfig> config;

    // POSTs `body` with the given Content-Type and no other header of our own (no "Expect").
    // Errors are curl's text, with its detail after ": " when it adds one.
    Result<HttpAnswer> post(const std::string& url, std::string_view body,
                            std::string_view content_type) const;
};

// The client for `config`; the roots of KESTROVA_EXTRA_CA_FILE (a PEM file), when it is set,
// are trusted too.
Result<HttpsClient> build_https_client(HttpsConfig config);

// Checks that a key and certificate chain can serve as TLS client identity: the TLS layer's
// error text when it refuses them (a key that is not the certificate's, …).
Result<void> check_tls_identity(EVP_PKEY* key, const std::vector<std::shared_ptr<X509>>& chain);

}  // namespace kestrova::fiscal
