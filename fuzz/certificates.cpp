// Certificate files: the first byte picks what reads the rest. 0: a PKCS#12 file opened as the
// fiscal client opens it (strict DER, then BER converted to DER, then the TLS layer's reading)
// and every fact read from its key entries; 1: BER to DER; 2: a DER certificate and its names;
// 3: an element header.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fiscal/ber.h"
#include "fiscal/name_text.h"
#include "fiscal/openssl_util.h"
#include "fiscal/pkcs12.h"
#include "fiscal/qr_data.h"
#include "fiscal/x509_facts.h"

using namespace kestrova;
using namespace kestrova::fiscal;

namespace {

constexpr std::string_view password = "kestrova";

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void names(X509* cert) {
    const DistinguishedName subject = name_of(X509_get_subject_name(cert));
    const DistinguishedName issuer = name_of(X509_get_issuer_name(cert));
    (void)x509_name_to_string(subject);
    (void)x509_name_to_string(issuer);
    (void)key_entry_subject_text(subject);
    if (auto tax = subject_tax_number(subject); tax && *tax > 99999999u)
        finding("tax number of more than eight digits");
    (void)serial_decimal(cert);
    (void)valid_until_text(cert);
    (void)is_ca_certificate(cert);
}

void entries(const std::vector<KeyEntry>& list) {
    for (const KeyEntry& e : list) {
        const unsigned char* p = e.pkcs8.data();
        PKCS8_PRIV_KEY_INFO* p8 =
            d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(e.pkcs8.size()));
        if (p8) {
            EVP_PKEY_free(EVP_PKCS82PKEY(p8));
            PKCS8_PRIV_KEY_INFO_free(p8);
        }
        for (const auto& cert : e.chain) names(cert.get());
    }
}

void pkcs12(ByteView file) {
    if (auto strict = read_pkcs12(file, password)) {
        entries(*strict);
    } else if (auto converted = pkcs12_ber_to_der(file)) {
        if (auto after = read_pkcs12(*converted, password)) entries(*after);
    }
    if (auto lenient = read_pkcs12(file, password, {.strict_der = false})) entries(*lenient);
}

void ber(ByteView data) {
    auto e = ber_to_der_element(data);
    if (e) {
        if (e->consumed == 0 || e->consumed > data.size())
            finding("element took no bytes or too many");
        if (!is_strict_der(e->der)) finding("conversion is not strict DER");
        auto again = ber_to_der_element(e->der);
        if (!again || again->der != e->der) finding("conversion changes DER");
        (void)ber_to_der_contents(data);
    }
    // A primitive outer element keeps its contents as they are, so only a constructed one (as
    // every PFX is) must come out in DER.
    const bool constructed = !data.empty() && (data[0] & 0x20) != 0;
    if (auto pfx = pkcs12_ber_to_der(data); pfx && constructed && !is_strict_der(*pfx))
        finding("PKCS#12 conversion is not strict DER");
}

void certificate(ByteView data) {
    const unsigned char* p = data.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(data.size()));
    if (!cert) return;
    names(cert);
    X509_free(cert);
}

void header(ByteView data) {
    auto h = ber_read_header(data);
    if (!h) return;
    if (h->total > data.size() || h->contents.size() > h->total) finding("header beyond data");
    (void)parse_tax_number(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

// The providers are loaded once for the process, as the program does, not within an input
// (where they would read as leaked).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_crypto_providers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ByteView rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            pkcs12(rest);
            break;
        case 1:
            ber(rest);
            break;
        case 2:
            certificate(rest);
            break;
        default:
            header(rest);
            break;
    }
    return 0;
}
