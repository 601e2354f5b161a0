#pragma once
// Distinguished names as text: the RFC 2253 form that goes into the JWS header and the log, the
// plain form that names a key entry without a friendly name, and the tax number in the subject.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::fiscal {

// One attribute as the certificate encodes it.
struct NameAttribute {
    std::string oid;                  // dotted decimal
    std::string short_name;           // the X.509 parser's short name, "" when it has none
    int tag = 0;                      // universal tag number of the value
    std::string content;              // the value's content octets
    std::string der;                  // the value's whole encoding: tag, length, content
    std::optional<std::string> utf8;  // the value as UTF-8 when the parser can convert it
};
using Rdn = std::vector<NameAttribute>;
// RDNs in encoded order.
using DistinguishedName = std::vector<Rdn>;

// Last RDN first, joined by ","; attributes of one RDN by "+" in encoded order; known string
// values as "CN=value" with RFC 2253 escaping, everything else as "2.5.4.5=#<hex of the DER>".
std::string x509_name_to_string(const DistinguishedName& name);

// The first attribute of `rdn` of type `oid` whose string value is exactly eight ASCII digits.
std::optional<std::string> find_tax_number_attribute(const Rdn& rdn, std::string_view oid);

// The taxpayer's tax number from the subject's organisational units (first hit in encoded order).
std::optional<std::uint32_t> subject_tax_number(const DistinguishedName& subject);

// The name of a key entry without a friendly name: "CN=Ana, O=Shop" in encoded order, the
// attributes of one RDN joined by " + ", values unescaped.
std::string key_entry_subject_text(const DistinguishedName& subject);

}  // namespace kestrova::fiscal
