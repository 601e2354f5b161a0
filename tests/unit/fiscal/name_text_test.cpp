/*
 * Checks how certificate distinguished names become text: the RFC 2253 string, the tax number read
 * from OU attributes, and a looser text used as a key entry name. Names are built from
 * NameAttribute values whose DER bytes come from der_of, so hex forms can be predicted exactly.
 * Each DistinguishedName lists RDNs in encoded order, and one RDN may hold several attributes.
 */
#include "fiscal/name_text.h"

#include <gtest/gtest.h>

namespace kestrova::fiscal {
namespace {

// One tag byte, one length byte and the content; a single length byte is right only for content
// shorter than 128 bytes, as every value here is.
std::string der_of(int tag, const std::string& content) {
    return std::string(1, static_cast<char>(tag)) + static_cast<char>(content.size()) + content;
}

// Tag 12 by default, the DER tag for UTF8String; one string fills both the value and its DER
// encoding.
NameAttribute attr(const std::string& oid, const std::string& value, int tag = 12) {
    return NameAttribute{oid, "", tag, value, der_of(tag, value), value};
}

TEST(NameText, Rfc2253Form) {
    struct Case {
        DistinguishedName name;
        const char* text;
    };
    const Case cases[] = {
        {{{attr("2.5.4.6", "SI", 19)},
          {attr("2.5.4.10", "Org")},
          {attr("2.5.4.11", "12345678")},
          {attr("2.5.4.3", "Ana")}},
         "CN=Ana,OU=12345678,O=Org,C=SI"},
        {{{attr("2.5.4.10", "A"), attr("2.5.4.11", "B")}}, "O=A+OU=B"},
        {{{attr("2.5.4.3", "Shop, Ltd")}}, "CN=Shop\\, Ltd"},
        {{{attr("2.5.4.3", " x ")}}, "CN=\\ x\\ "},
        {{{attr("2.5.4.3", " ")}}, "CN=\\ "},
        {{{attr("2.5.4.3", "#1")}}, "CN=\\#1"},
        {{{attr("2.5.4.3", "a#b")}}, "CN=a#b"},
        {{{attr("2.5.4.3", "a=b")}}, "CN=a=b"},
        {{{attr("2.5.4.3", "q\"+;<>\\")}}, "CN=q\\\"\\+\\;\\<\\>\\\\"},
        {{{attr("2.5.4.3",
                "\xc4\x8c"
                "ebela")}},
         "CN=\xc4\x8c"
         "ebela"},
        {{{attr("2.5.4.5", "1234", 19)}}, "2.5.4.5=#130431323334"},
        {{{attr("1.2.840.113549.1.9.1", "a@b.si", 22)}},
         "1.2.840.113549.1.9.1=#1606614062"
         "2e7369"},
        {{{attr("2.5.4.3", std::string("\0A\0n\0a", 6), 30)}}, "2.5.4.3=#1e060041006e0061"},
        // Known type, string tag, but not UTF-8: the # form.
        {{{attr("2.5.4.3", "\xff", 12)}}, "2.5.4.3=#0c01ff"},
        {{{attr("0.9.2342.19200300.100.1.25", "si", 22)},
          {attr("0.9.2342.19200300.100.1.1", "u1")}},
         "UID=u1,DC=si"},
        {{}, ""},
    };
    // Types without a short name, a tag-30 value and a non-UTF-8 value are written as OID=#
    // followed by the whole DER in hex: der_of(19, "1234") gives tag byte 13, length 04 and the
    // four content bytes, hence #130431323334.
    for (const Case& c : cases) EXPECT_EQ(x509_name_to_string(c.name), c.text);
}

TEST(NameText, TaxNumberAttribute) {
    const std::string ou = "2.5.4.11";
    // Exactly eight ASCII digits are required; seven, nine, a letter or an inner space give no
    // result.
    EXPECT_EQ(find_tax_number_attribute({attr(ou, "12345678")}, ou), "12345678");
    for (const char* bad : {"1234567", "123456789", "1234567A", "1234 567"})
        EXPECT_EQ(find_tax_number_attribute({attr(ou, bad)}, ou), std::nullopt) << bad;
    // With tag 30 the value is refused, both in its two-byte form and as plain digits two lines
    // below.
    EXPECT_EQ(find_tax_number_attribute({attr(ou,
                                              std::string("\0"
                                                          "1\0"
                                                          "2",
                                                          4),
                                              30)},
                                        ou),
              std::nullopt);
    EXPECT_EQ(find_tax_number_attribute({attr(ou, "12345678", 30)}, ou), std::nullopt);
    // Only the requested OID is searched.
    EXPECT_EQ(find_tax_number_attribute({attr("2.5.4.10", "12345678")}, ou), std::nullopt);
    // Within one list the first valid value wins; an invalid value before it is skipped rather
    // than ending the search.
    EXPECT_EQ(
        find_tax_number_attribute({attr(ou, "x"), attr(ou, "11111111"), attr(ou, "22222222")}, ou),
        "11111111");

    // Across RDNs the first in encoded order wins; a leading zero is not kept in the number.
    EXPECT_EQ(subject_tax_number({{attr(ou, "01234567")}, {attr(ou, "22222222")}}), 1234567u);
    // Only OU attributes count, so digits in CN give nothing.
    EXPECT_EQ(subject_tax_number({{attr("2.5.4.3", "12345678")}}), std::nullopt);
}

TEST(NameText, KeyEntryFallbackName) {
    DistinguishedName n{{attr("2.5.4.6", "SI", 19)},
                        {attr("2.5.4.10", "A, d.o.o."), attr("2.5.4.11", "B")},
                        {attr("2.5.4.3", "Ana")}};
    // Unlike the RFC 2253 form, this keeps encoded order, separates RDNs with ", " and joined
    // attributes with " + ", and leaves the comma inside the organisation unescaped.
    EXPECT_EQ(key_entry_subject_text(n), "C=SI, O=A, d.o.o. + OU=B, CN=Ana");
}

}  // namespace
}  // namespace kestrova::fiscal
