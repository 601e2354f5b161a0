/*
 * Sends blocking POSTs over TLS with one shared, immutable configuration. build_https_client sets
 * up curl once per process, appends the roots from KESTROVA_EXTRA_CA_FILE and refuses a curl not
 * built on OpenSSL. Each post then makes its own handle, and curl calls on_ssl_context to install
 * the client identity and the extra roots into every new TLS context. on_body collects the answer
 * up to https_answer_cap. check_tls_identity runs the same identity installation on a throwaway
 * context, so a bad key or chain shows up before any request.
 */
#include "fiscal/https_client.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "fiscal/openssl_util.h"

namespace kestrova::fiscal {

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// call_once runs curl's global set-up exactly once, even when several threads build clients at the
// same moment.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Test trust: the certificates of the PEM file that KESTROVA_EXTRA_CA_FILE names.
std::vector<std::shared_ptr<X509>> extra_ca_from_env() {
    // An unset or empty variable adds nothing; an unreadable file is reported on standard error
    // and also adds nothing instead of failing the build.
    std::vector<std::shared_ptr<X509>> out;
    const char* path = std::getenv("KESTROVA_EXTRA_CA_FILE");
    if (!path || !*path) return out;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "KESTROVA_EXTRA_CA_FILE: cannot read %s\n", path);
        return out;
    }
    while (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) out.push_back(share(X509Ptr(x)));
    std::fclose(f);
    ERR_clear_error();  // the end of the file reads as an error
    return out;
}

Result<void> install_identity(SSL_CTX* ctx, EVP_PKEY* key,
                              const std::vector<std::shared_ptr<X509>>& chain) {
    // No key or an empty chain means no client identity: the context is left untouched and the
    // call succeeds.
    if (!key || chain.empty()) return ok();
    ERR_clear_error();
    if (SSL_CTX_use_certificate(ctx, chain.front().get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return fail(openssl_error_text("the TLS layer refused the key and certificate"));
    // Index 0 was installed as the leaf above; each later certificate is added to the chain sent
    // to the server, in the given order.
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1)
            return fail(openssl_error_text("the TLS layer refused a chain certificate"));
    return ok();
}

// Runs inside curl's connection set-up, after it has loaded the system's trust store: adds
// the client identity and the extra roots to that context.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
    const auto* config = static_cast<const HttpsConfig*>(user);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    // A refused identity aborts the connection with a certificate error instead of connecting
    // without one.
    if (!install_identity(ctx, config->key.get(), config->chain)) return CURLE_SSL_CERTPROBLEM;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const auto& root : config->extra_roots) X509_STORE_add_cert(store, root.get());
    ERR_clear_error();  // a root already in the store is no failure
    return CURLE_OK;
}

// The answer body; too_big tells post that the transfer stopped at the cap and not because of a
// network fault.
struct Sink {
    std::string body;
    bool too_big = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Returning fewer bytes than offered makes curl abort with a write error. For example, 1 048
    // 000 bytes held plus a 1 000-byte chunk exceeds 1 048 576 and stops here.
    if (sink->body.size() + n > https_answer_cap) {
        sink->too_big = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

Result<void> check_tls_identity(EVP_PKEY* key, const std::vector<std::shared_ptr<X509>>& chain) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return fail(openssl_error_text("cannot create a TLS context"));
    auto r = install_identity(ctx, key, chain);
    SSL_CTX_free(ctx);
    return r;
}

Result<HttpsClient> build_https_client(HttpsConfig config) {
    global_init();
    // The environment's roots are appended to the caller's configuration, so every request of the
    // returned client trusts them.
    for (auto& root : extra_ca_from_env()) config.extra_roots.push_back(std::move(root));
    std::unique_ptr<CURL, CurlFree> probe(curl_easy_init());
    if (!probe) return fail("cannot create a curl handle");
    // on_ssl_context treats curl's context as an OpenSSL SSL_CTX, so a curl on another TLS library
    // is refused up front.
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (!v || !v->ssl_version ||
        std::string_view(v->ssl_version).find("OpenSSL") == std::string_view::npos)
        return fail("curl is not built with OpenSSL");
    return HttpsClient{std::make_shared<const HttpsConfig>(std::move(config))};
}

Result<HttpAnswer> HttpsClient::post(const std::string& url, std::string_view body,
                                     std::string_view content_type) const {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl || !config) return fail("cannot create a curl handle");
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = "";
    Sink sink;
    std::unique_ptr<curl_slist, SlistFree> headers;
    const std::string ct = "Content-Type: " + std::string(content_type);
    headers.reset(curl_slist_append(nullptr, ct.c_str()));
    // curl would add "Expect: 100-continue" to larger bodies; the service gets no such header.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl reads the body through this pointer during curl_easy_perform, so `body` must stay alive
    // until then; the explicit size lets it contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, config->connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, config->timeout_ms);
    // Keeps curl's timeouts from relying on signals, which matters when several threads post at
    // once.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    // The configuration is only read inside on_ssl_context; the cast just fits curl's void* slot.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<HttpsConfig*>(config.get()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, config->verify_server ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, config->verify_server ? 2L : 0L);
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc because the deliberate stop in on_body also ends curl_easy_perform with an
    // error.
    if (sink.too_big) return fail("answer larger than 1 MiB");
    if (rc != CURLE_OK) {
        std::string text = curl_easy_strerror(rc);
        // curl's detail is appended only when its generic text does not already contain it.
        if (errbuf[0] && text.find(errbuf) == std::string::npos) text += std::string(": ") + errbuf;
        return fail(text);
    }
    HttpAnswer answer;
    // Any HTTP status, 4xx and 5xx included, comes back as an answer; only transport failures are
    // errors.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        answer.content_type = type;
    answer.body = std::move(sink.body);
    return answer;
}

}  // namespace kestrova::fiscal
