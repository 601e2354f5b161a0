/*
 * Builds the FiscalClient that the fiscal actions post with. load_fiscal_client opens the PKCS#12
 * file strictly, then with a trimmed password, then after BER-to-DER conversion. It requires an
 * RSA key, reads the certificate facts, and refuses a test certificate in production or the
 * reverse. It then confirms that the TLS layer accepts the file as stored, loads the ';'-separated
 * CA files for the environment, and builds the HTTPS client. A base-URL override limited to
 * loopback hosts, guarded by a mutex, redirects both environments.
 */
#include "fiscal/client.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "fiscal/base64.h"
#include "fiscal/ber.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/openssl_util.h"
#include "fiscal/pkcs12.h"
#include "fiscal/x509_facts.h"
#include "i18n/white_space.h"
#include "json/hex.h"
#include "json/writer.h"

namespace kestrova::fiscal {

namespace {

std::mutex override_mutex;
// Written by set_fiscal_base_override and read by fiscal_base_url, which may run on different
// threads.
std::optional<std::string> base_override;  // guarded by override_mutex

struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// White space, then double quotes, then white space again, off both ends.
std::string clean_path(std::string_view p) {
    // Handles a path pasted with quotes and spaces around it; for example, ` "/certs/a b.p12" `
    // gives /certs/a b.p12.
    p = trim_white_space(p);
    while (!p.empty() && p.front() == '"') p.remove_prefix(1);
    while (!p.empty() && p.back() == '"') p.remove_suffix(1);
    return std::string(trim_white_space(p));
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); for example, "čč" is
    // four bytes but counts as 2.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

ByteView view(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The issuer containing "test" in any ASCII case marks a test certificate. Nothing else in the
// certificate is consulted.
bool contains_test(std::string_view issuer) {
    std::string lower(issuer);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("test") != std::string::npos;
}

std::string jws_header_json(const std::string& subject, const std::string& issuer,
                            const std::string& serial) {
    // Subject and issuer are JSON-escaped. The serial from serial_decimal is written unquoted, as
    // a JSON number.
    std::string out = "{\"alg\":\"RS256\",\"subject_name\":";
    json::write_string(out, subject);
    out += ",\"issuer_name\":";
    json::write_string(out, issuer);
    out += ",\"serial\":";
    out += serial;  // a bare number of any length
    out += '}';
    return out;
}

// The TLS layer's reading of one trusted certificate: PEM when the file starts "-----".
Result<X509Ptr> tls_certificate(const std::string& bytes) {
    // Only the first PEM certificate in the text is read here.
    if (bytes.size() >= 5 && bytes.starts_with("-----")) {
        std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        X509* x = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        if (!x) return fail(openssl_error_text("not a PEM certificate"));
        return X509Ptr(x);
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    if (!x) return fail(openssl_error_text("not a DER certificate"));
    return X509Ptr(x);
}

void log_extra_certificate(const std::string& part, const std::string& bytes) {
    std::optional<std::string> der;
    // PEM goes through the strict pem_to_der. A failed decode leaves der empty, and the message
    // below reports that case separately.
    if (bytes.size() >= 5 && bytes.starts_with("-----"))
        der = pem_to_der(bytes);
    else
        der = bytes;
    // An empty string makes d2i_X509 fail, so a failed PEM decode ends up in the cannot-parse
    // branch.
    const std::string d = der.value_or("");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data());
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(d.size())));
    // The bytes are one certificate or none: the joined lines of a file with two certificates
    // decode whenever the first one's text needs no padding, and must not pass as the first.
    if (x && p != reinterpret_cast<const unsigned char*>(d.data()) + d.size()) x.reset();
    if (!x) {
        fiscal_log("extra certificate " + part + ": cannot parse (" +
                   openssl_error_text(der ? "not a certificate" : "PEM text does not decode") +
                   ")");
        return;
    }
    // This only logs. The caller trusts the certificate whether or not it is a CA; the note just
    // points out the common mistake.
    const bool ca = is_ca_certificate(x.get());
    std::string line = "extra trusted certificate " + part + ": subject '" +
                       x509_name_to_string(name_of(X509_get_subject_name(x.get()))) +
                       "', CA: " + (ca ? "true" : "false");
    if (!ca)
        line +=
            "  <- this is a server certificate, not a CA; add si-trust-root.crt and "
            "sigov-ca2.xcert.crt instead";
    fiscal_log(line);
}

// The key entry as TLS client identity, read from the file as stored: a file that opened only
// after conversion fails here when the TLS layer cannot read it as it is.
Result<void> tls_identity(const std::string& file, const std::string& password) {
    // Takes the password that actually opened the file, and checks only the first entry, the same
    // one load_fiscal_client uses.
    auto entries = read_pkcs12(view(file), password, {.strict_der = false});
    if (!entries) return fail(entries.error());
    if (entries->empty()) return fail("no private key + certificate pair");
    const KeyEntry& e = entries->front();
    const unsigned char* p = e.pkcs8.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(e.pkcs8.size())));
    PkeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
    if (!key) return fail(openssl_error_text("unreadable private key"));
    return check_tls_identity(key.get(), e.chain);
}

bool loopback_host(std::string_view host) {
    std::string h(host);
    for (char& c : h)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The ".localhost" suffix needs at least one character before it. "a.localhost" (11
    // characters) passes; ".localhost" (10) does not.
    return h == "127.0.0.1" || h == "[::1]" || h == "localhost" ||
           (h.size() > 10 && h.ends_with(".localhost"));
}

}  // namespace

const std::string& ca_path_for_environment(const FiscalSettings& settings) {
    // The test path applies only in the test environment and only when not blank. Otherwise, and
    // always in production, ca_path is used.
    if (!settings.production && !trim_white_space(settings.ca_path_test).empty())
        return settings.ca_path_test;
    return settings.ca_path;
}

std::string fiscal_base_url(bool production) {
    {
        std::lock_guard lock(override_mutex);
        // An override replaces the address for both environments. The lock is released before the
        // fixed addresses are returned.
        if (base_override) return *base_override + "/v1/cash_registers";
    }
    return production ? "https://blagajne.fu.gov.si:9003/v1/cash_registers"
                      : "https://blagajne-test.fu.gov.si:9002/v1/cash_registers";
}

Result<void> set_fiscal_base_override(std::string_view base) {
    std::string_view scheme;
    if (base.starts_with("https://"))
        scheme = "https://";
    else if (base.starts_with("http://"))
        scheme = "http://";
    else
        return fail("not an http or https address");
    std::string_view rest = base.substr(scheme.size());
    while (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find_first_of("/?#@") != std::string_view::npos)
        return fail("only scheme, host and port");
    std::string_view host = rest;
    if (host.starts_with('[')) {
        // Bracketed IPv6 keeps its brackets so it can match "[::1]". Without ']', find gives npos,
        // npos + 1 wraps to 0, and the empty host is refused.
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (!loopback_host(host)) return fail("host is not loopback");
    std::lock_guard lock(override_mutex);
    // Stored without trailing slashes, so fiscal_base_url can append its path directly.
    base_override = std::string(scheme) + std::string(rest);
    return ok();
}

Result<std::string> read_certificate_file(const std::string& path) {
    // Non-blocking open, so that a FIFO in place of a file cannot stall the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    std::string out;
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > certificate_file_cap) {
        error = "file larger than 1 MiB";
    } else {
        char buf[65536];
        while (true) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is retried, not reported.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            if (out.size() > certificate_file_cap) {
                error = "file larger than 1 MiB";
                break;
            }
        }
    }
    ::close(fd);
    if (!error.empty()) return fail(error);
    return out;
}

Result<std::shared_ptr<FiscalClient>> load_fiscal_client(const FiscalSettings& settings) {
    // Crypto providers are loaded before any PKCS#12 or key parsing.
    load_crypto_providers();
    const std::string path = clean_path(settings.cert_path);
    if (path.empty()) return fail("No FURS certificate (.p12) selected");
    fiscal_log("loading certificate: " + path);

    auto read = read_certificate_file(path);
    if (!read) return fail("cannot read certificate file " + path + ": " + read.error());
    const std::string& file = *read;

    const std::string& password = settings.cert_password;
    const std::string trimmed(trim_white_space(password));
    // A second byte of 0x80 marks an indefinite outer length. This only labels the log line; it
    // does not choose the parse path.
    const bool ber = file.size() >= 2 && static_cast<unsigned char>(file[1]) == 0x80;
    // The password's length only: the password itself never reaches the log.
    fiscal_log("file: " + std::to_string(file.size()) + " bytes, starts with " +
               json::hex_text(std::string_view(file).substr(0, 8)) + " (" +
               (ber ? "BER, indefinite lengths" : "DER / definite lengths") +
               "), password: " + std::to_string(char_count(password)) + " chars" +
               (trimmed != password ? " (has leading/trailing spaces!)" : ""));

    std::vector<KeyEntry> entries;
    // Remembers which password worked, so tls_identity opens the file the same way. The conversion
    // path always uses the password as typed.
    std::string opened_with = password;
    if (auto strict = read_pkcs12(view(file), password)) {
        fiscal_log("PKCS#12 parsed (strict DER)");
        entries = std::move(*strict);
    } else {
        const std::string first_error = strict.error();
        fiscal_log("strict DER parse failed: " + first_error);
        std::optional<std::vector<KeyEntry>> done;
        // The trimmed password is tried only when trimming changes it, and still on the
        // unconverted bytes.
        if (trimmed != password) {
            if (auto t = read_pkcs12(view(file), trimmed)) {
                fiscal_log("PKCS#12 parsed with trimmed password");
                done = std::move(*t);
                opened_with = trimmed;
            }
        }
        if (!done) {
            // Conversion is the last attempt. Both of its error messages lead with the strict
            // parse's error.
            auto converted = pkcs12_ber_to_der(view(file));
            if (!converted) {
                fiscal_log("BER \u2192 DER conversion failed: " + converted.error());
                return fail("cannot open certificate (wrong password?): " + first_error);
            }
            fiscal_log("BER \u2192 DER conversion done (" + std::to_string(file.size()) +
                       " \u2192 " + std::to_string(converted->size()) +
                       " bytes), MAC removed; retrying");
            auto after = read_pkcs12(*converted, password);
            if (!after) {
                fiscal_log("parse after BER \u2192 DER failed: " + after.error());
                return fail("cannot open certificate (wrong password?): " + first_error +
                            " / after BER\u2192DER: " + after.error());
            }
            fiscal_log("PKCS#12 parsed after BER \u2192 DER conversion");
            done = std::move(*after);
        }
        entries = std::move(*done);
    }

    if (entries.empty()) {
        fiscal_log("no private key + certificate pair found in the file");
        return fail("certificate file has no private key");
    }
    // Only the first key entry is used; any further entries in the file are ignored.
    const KeyEntry& entry = entries.front();
    fiscal_log("key entry '" + entry.name + "', " + std::to_string(entry.chain.size()) +
               " certificate(s) in chain");

    const unsigned char* kp = entry.pkcs8.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &kp, static_cast<long>(entry.pkcs8.size())));
    PkeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
    std::string key_error;
    // The key must parse as PKCS#8 and be RSA, matching the RS256 that the JWS header names.
    if (!key)
        key_error = openssl_error_text("not a PKCS#8 private key");
    else if (!EVP_PKEY_is_a(key.get(), "RSA"))
        key_error = std::string("the key is ") + EVP_PKEY_get0_type_name(key.get()) + ", not RSA";
    if (!key_error.empty()) {
        fiscal_log("private key is not a PKCS#8 RSA key: " + key_error);
        return fail("private key: " + key_error);
    }

    if (entry.chain.empty()) return fail("certificate file has no certificate");
    // The chain's first certificate is taken as the key's own. Its subject supplies the tax number
    // that actions use when the settings give none.
    X509* cert = entry.chain.front().get();
    const DistinguishedName subject_name = name_of(X509_get_subject_name(cert));
    const std::optional<std::uint32_t> tax = subject_tax_number(subject_name);
    const std::string subject = x509_name_to_string(subject_name);
    const std::string issuer = x509_name_to_string(name_of(X509_get_issuer_name(cert)));
    const std::string serial = serial_decimal(cert);
    const std::string valid_until = valid_until_text(cert);
    fiscal_log("subject: " + subject);
    fiscal_log("issuer:  " + issuer);
    fiscal_log("serial:  " + serial + "  valid until " + valid_until + "  tax number " +
               (tax ? std::to_string(*tax) : std::string("none")));

    const bool test_cert = contains_test(issuer);
    const bool production = settings.production;
    fiscal_log(std::string("certificate type: ") + (test_cert ? "TEST" : "PRODUCTION") +
               ", selected environment: " + (production ? "PRODUCTION" : "TEST"));
    // Certificate and environment must match both ways: a test issuer in production fails, and so
    // does a production issuer in the test environment.
    if (test_cert && production)
        return fail("This is a TEST certificate (issuer: " + issuer +
                    ") but the Production environment is selected");
    if (!test_cert && !production)
        return fail("This is a PRODUCTION certificate (issuer: " + issuer +
                    ") but the Test environment is selected \u2013 choose Production");

    const std::string header = jws_header_json(subject, issuer, serial);

    // Checked after all certificate facts are logged, so the log shows them even when the TLS
    // identity fails.
    if (auto id = tls_identity(file, opened_with); !id) {
        fiscal_log("TLS identity from .p12 failed: " + id.error());
        return fail("TLS client certificate: " + id.error());
    }
    fiscal_log("certificate loaded OK");

    HttpsConfig config;
    config.key = share(std::move(key));
    config.chain = entry.chain;

    const std::string& ca_list = ca_path_for_environment(settings);
    const char* env_name = production ? "PRODUCTION" : "TEST";
    fiscal_log(std::string("server certificate(s) for ") + env_name + ": " +
               (trim_white_space(ca_list).empty() ? std::string("(none \u2013 system trust store)")
                                                  : ca_list));
    // Walks the ';'-separated paths, cleaning each one like cert_path and skipping empty parts.
    // For example, "a.crt; \"b.crt\";" yields a.crt and b.crt. Any file that fails to read or
    // parse fails the whole load.
    std::size_t start = 0;
    while (start <= ca_list.size()) {
        std::size_t end = ca_list.find(';', start);
        if (end == std::string::npos) end = ca_list.size();
        const std::string part = clean_path(std::string_view(ca_list).substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        auto bytes = read_certificate_file(part);
        if (!bytes) return fail("reading CA certificate " + part + ": " + bytes.error());
        auto x = tls_certificate(*bytes);
        if (!x) return fail("CA certificate " + part + ": " + x.error());
        // Runs after the TLS parse succeeded. Its own parse failure only logs and does not stop
        // the load.
        log_extra_certificate(part, *bytes);
        config.extra_roots.push_back(share(std::move(*x)));
    }

    // The server is always verified for production, whatever the setting says.
    const bool verify = production || !settings.insecure_tls;
    config.verify_server = verify;
    auto http = build_https_client(std::move(config));
    if (!http) return fail("HTTPS client: " + http.error());

    auto client = std::make_shared<FiscalClient>();
    client->base_url = fiscal_base_url(production);
    fiscal_log("server: " + client->base_url +
               "  (verify server certificate: " + (verify ? "true" : "false") + ")");
    // The key is taken from the HTTPS client's config, so signing uses the same key object as TLS.
    client->private_key = http->config->key;
    // The header is stored base64url-encoded, ready to use as the first part of each JWS.
    client->jws_header_b64 = base64url_encode(header);
    client->subject = subject;
    client->valid_until = valid_until;
    client->key_entry_name = std::string(trim_white_space(entry.name));
    client->cert_tax_number = tax;
    client->http_client = std::move(*http);
    return client;
}

}  // namespace kestrova::fiscal
