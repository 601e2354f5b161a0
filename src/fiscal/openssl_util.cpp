#include "fiscal/openssl_util.h"

#include <cstdlib>

#include <openssl/err.h>
#include <openssl/provider.h>

namespace kestrova::fiscal {

std::shared_ptr<X509> share(X509Ptr x) {
    return std::shared_ptr<X509>(x.release(), X509Free{});
}
std::shared_ptr<EVP_PKEY> share(PkeyPtr k) {
    return std::shared_ptr<EVP_PKEY>(k.release(), PkeyFree{});
}

std::string openssl_error_text(const char* fallback) {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(e);
        std::string text = reason ? reason : "error " + std::to_string(ERR_GET_REASON(e));
        if (out.find(text) != std::string::npos) continue;
        if (!out.empty()) out += ": ";
        out += text;
    }
    return out.empty() ? std::string(fallback) : out;
}

void load_crypto_providers() {
    // Loading one provider explicitly switches off the implicit default; load both, once, for
    // the life of the process. They are unloaded at exit before OpenSSL's own clean-up runs
    // (exit handlers run last-registered first), which otherwise leaves the legacy provider's
    // library context behind.
    struct Providers {
        OSSL_PROVIDER* default_provider;
        OSSL_PROVIDER* legacy_provider;
    };
    static Providers held = [] {
        Providers p{OSSL_PROVIDER_load(nullptr, "default"), OSSL_PROVIDER_load(nullptr, "legacy")};
        ERR_clear_error();
        std::atexit([] {
            if (held.legacy_provider) OSSL_PROVIDER_unload(held.legacy_provider);
            if (held.default_provider) OSSL_PROVIDER_unload(held.default_provider);
        });
        return p;
    }();
}

}  // namespace kestrova::fiscal
