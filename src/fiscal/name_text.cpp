/*
 * Turns a parsed distinguished name into text and finds the tax number in it. Both text forms name
 * attributes through the short_names table. x509_name_to_string reverses the RDN order and escapes
 * values, while key_entry_subject_text keeps encoded order and uses the parser's converted values.
 */
#include "fiscal/name_text.h"

#include <array>
#include <utility>

#include "json/hex.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace kestrova::fiscal {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> short_names{{
    {"2.5.4.3", "CN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
}};

std::string_view short_name(std::string_view oid) {
    for (const auto& [o, n] : short_names)
        if (o == oid) return n;
    return {};
}

bool is_string_tag(int tag) {
    return tag == 12 || tag == 18 || tag == 19 || tag == 22;
}

// Escaping is by character, but every escaped character is ASCII and no UTF-8 continuation
// byte is, so walking the bytes gives the same result.
std::string escape_value(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        const bool special =
            c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\';
        const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' ');
        if (special || edge) out += '\\';
        out += c;
    }
    return out;
}

std::string attribute_text(const NameAttribute& a) {
    const std::string_view sn = short_name(a.oid);
    // The readable form needs all three: a name from the table, an accepted string tag, and valid
    // UTF-8 content. Anything else is written as the OID and the hex of the whole DER.
    if (!sn.empty() && is_string_tag(a.tag) && json::is_valid_utf8(a.content))
        return std::string(sn) + "=" + escape_value(a.content);
    return a.oid + "=#" + json::hex_text(a.der);
}

}  // namespace

std::string x509_name_to_string(const DistinguishedName& name) {
    std::string out;
    // Encoded RDNs C, O, CN come out as "CN=…,O=…,C=…".
    for (auto rdn = name.rbegin(); rdn != name.rend(); ++rdn) {
        if (rdn != name.rbegin()) out += ',';
        for (std::size_t i = 0; i < rdn->size(); ++i) {
            if (i > 0) out += '+';
            out += attribute_text((*rdn)[i]);
        }
    }
    return out;
}

std::optional<std::string> find_tax_number_attribute(const Rdn& rdn, std::string_view oid) {
    for (const NameAttribute& a : rdn) {
        if (a.oid != oid || !is_string_tag(a.tag) || !json::is_valid_utf8(a.content)) continue;
        // The value must be exactly eight bytes, each '0' to '9': seven or nine digits, or digits
        // with a space, are skipped.
        if (a.content.size() != 8) continue;
        bool digits = true;
        for (char c : a.content) digits = digits && c >= '0' && c <= '9';
        if (digits) return a.content;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> subject_tax_number(const DistinguishedName& subject) {
    for (const Rdn& rdn : subject) {
        if (auto text = find_tax_number_attribute(rdn, "2.5.4.11")) {
            std::uint32_t n = 0;
            // Eight decimal digits are at most 99999999, well inside uint32_t, so the sum cannot
            // overflow.
            for (char c : *text) n = n * 10 + static_cast<std::uint32_t>(c - '0');
            return n;
        }
    }
    return std::nullopt;
}

std::string key_entry_subject_text(const DistinguishedName& subject) {
    std::string out;
    for (std::size_t r = 0; r < subject.size(); ++r) {
        if (r > 0) out += ", ";
        for (std::size_t i = 0; i < subject[r].size(); ++i) {
            const NameAttribute& a = subject[r][i];
            if (i > 0) out += " + ";
            std::string_view sn = short_name(a.oid);
            // Types outside the table use the parser's short name, or the dotted OID when it has
            // none.
            if (sn.empty()) sn = a.short_name.empty() ? std::string_view(a.oid) : a.short_name;
            out += sn;
            out += '=';
            out += a.utf8 ? *a.utf8 : "#" + json::hex_text(a.der);
        }
    }
    return out;
}

}  // namespace kestrova::fiscal
