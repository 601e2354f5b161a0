/*
 * Reads a certificate's names, serial number, expiry and CA flag through OpenSSL and writes them
 * in the text forms the header declares. name_of fills each attribute with the two file-local
 * helpers: oid_text gives the dotted OID and value_der gives the value's whole encoding.
 * serial_decimal cuts the content octets out of the serial's DER and hands them to
 * big_endian_decimal. Each buffer OpenSSL allocates here is freed before the function returns.
 */
#include "fiscal/x509_facts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace kestrova::fiscal {

namespace {

std::string oid_text(const ASN1_OBJECT* obj) {
    char small[128];
    // With no_name set to 1 the OID comes out dotted and numeric. n is the full length even when
    // the text was cut short, so an n of 128 or more is fetched again into n + 1 bytes.
    const int n = OBJ_obj2txt(small, sizeof small, obj, 1);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    OBJ_obj2txt(big.data(), n + 1, obj, 1);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::string value_der(const ASN1_STRING* s) {
    ASN1_TYPE* t = ASN1_TYPE_new();
    if (!t) return {};
    std::string out;
    // Wrapping the string in an ASN1_TYPE with its own tag makes the encoding a whole tag, length
    // and value. If any step fails, the result stays empty.
    if (ASN1_TYPE_set1(t, ASN1_STRING_type(s), s)) {
        unsigned char* der = nullptr;
        const int n = i2d_ASN1_TYPE(t, &der);
        if (n > 0) out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
    }
    ASN1_TYPE_free(t);
    return out;
}

}  // namespace

DistinguishedName name_of(const X509_NAME* name) {
    DistinguishedName out;
    int last_set = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
        const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
        NameAttribute a;
        a.oid = oid_text(obj);
        if (const int nid = OBJ_obj2nid(obj); nid != NID_undef)
            if (const char* sn = OBJ_nid2sn(nid)) a.short_name = sn;
        a.tag = ASN1_STRING_type(v);
        a.content.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                         static_cast<std::size_t>(ASN1_STRING_length(v)));
        a.der = value_der(v);
        unsigned char* utf8 = nullptr;
        if (const int n = ASN1_STRING_to_UTF8(&utf8, v); n >= 0)
            a.utf8 = std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
        OPENSSL_free(utf8);
        // Entries that share a set index form one multi-valued RDN, so a new group starts only
        // when the index differs from the previous entry's.
        const int set = X509_NAME_ENTRY_set(e);
        if (out.empty() || set != last_set) out.emplace_back();
        last_set = set;
        out.back().push_back(std::move(a));
    }
    return out;
}

std::string big_endian_decimal(std::string_view octets) {
    std::vector<std::uint8_t> n(octets.begin(), octets.end());
    std::string digits;
    while (true) {
        // Schoolbook division by 10 over the bytes, emitting the lowest digit on each pass: {0x01,
        // 0x00} gives 6 and leaves {0, 25}, then 5, then 2, and reversing gives "256".
        auto nz = std::find_if(n.begin(), n.end(), [](std::uint8_t b) { return b != 0; });
        if (nz == n.end()) break;
        unsigned rem = 0;
        for (auto it = nz; it != n.end(); ++it) {
            // cur is at most 9 * 256 + 255 = 2559, so cur / 10 always fits back into a byte.
            const unsigned cur = (rem << 8) | *it;
            *it = static_cast<std::uint8_t>(cur / 10);
            rem = cur % 10;
        }
        digits += static_cast<char>('0' + rem);
    }
    if (digits.empty()) return "0";
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string serial_decimal(const X509* cert) {
    // The content octets as encoded: ASN1_INTEGER_to_BN would read a high first octet as a sign.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_INTEGER(serial, &der);
    std::string content;
    if (n > 0) {
        const std::string_view all(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
        // Byte 0 is the INTEGER tag and byte 1 is the length. A length byte with its top bit set
        // is followed by that many further length bytes, which are skipped to reach the content.
        std::size_t pos = 1;
        const auto l = static_cast<unsigned char>(all[pos++]);
        if (l & 0x80) pos += l & 0x7f;
        if (pos <= all.size()) content = all.substr(pos);
    }
    OPENSSL_free(der);
    return big_endian_decimal(content);
}

std::string valid_until_text(const X509* cert) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // ASN1_TIME_to_tm yields UTC fields, hence the fixed +00:00. A failed conversion gives "?".
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1 || tm.tm_mon < 0 || tm.tm_mon > 11)
        return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d %04d +00:00", months[tm.tm_mon],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

bool is_ca_certificate(X509* cert) {
    return (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
}

}  // namespace kestrova::fiscal
