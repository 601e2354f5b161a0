/*
 * Exercises the BER reader and the BER-to-DER converter: header errors with their exact messages,
 * conversions with the number of octets each consumes, shortest length encoding, the nesting cap,
 * removal of a PKCS#12 MAC and the strict DER check. Each case is written as raw octets, so an
 * expected output can be traced by hand against the DER length rules.
 */
#include "fiscal/ber.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::fiscal {
namespace {

// Builds a byte vector from int literals, keeping the low eight bits of each.
Bytes b(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

TEST(Ber, HeaderErrors) {
    struct Case {
        Bytes in;
        const char* error;
    };
    // Each input breaks the header in one place: no length octet, an unfinished multi-byte tag,
    // five length octets, fewer length octets than announced, an indefinite length without
    // end-of-contents, or a length past the end of the data.
    const Case cases[] = {
        {b({0x30}), "truncated"},
        {b({0x1F, 0x81}), "truncated"},
        {b({0x1F, 0x81, 0x01}), "truncated"},  // tag complete, no length octet
        {b({0x30, 0x85, 1, 2, 3, 4, 5}), "bad length"},
        {b({0x30, 0x82, 0x01}), "bad length"},
        {b({0x30, 0x80 | 0}), "missing end-of-contents"},
        {b({0x04, 0x05, 0x01, 0x02}), "length beyond data"},
        {b({0x30, 0x80, 0x02, 0x01, 0x03}), "missing end-of-contents"},
        {b({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), "length beyond data"},
    };
    // The header reader and the full converter must both fail, and with the same message.
    for (const Case& c : cases) {
        auto h = ber_read_header(c.in);
        ASSERT_FALSE(h) << c.error;
        EXPECT_EQ(h.error(), c.error);
        auto e = ber_to_der_element(c.in);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), c.error);
    }
}

TEST(Ber, Conversions) {
    struct Case {
        Bytes in, out;
        std::size_t consumed;
    };
    // First case: 0x30 0x80 opens an indefinite SEQUENCE, three content octets follow and 0x00
    // 0x00 closes it, so 2 + 3 + 2 = 7 octets are consumed and the output gets the definite length
    // 0x03. Constructed string pieces of 2 and 1 octets merge into one primitive string of length
    // 3, and the constructed [0] tag 0xA0 becomes the primitive 0x80. The high-tag case also shows
    // a long-form length 0x81 0x01 shrinking to 0x01.
    const Case cases[] = {
        {b({0x30, 0x80, 0x02, 0x01, 0x03, 0x00, 0x00}), b({0x30, 0x03, 0x02, 0x01, 0x03}), 7},
        {b({0x24, 0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC, 0x00, 0x00}),
         b({0x04, 0x03, 0xAA, 0xBB, 0xCC}), 11},
        {b({0xA0, 0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC, 0x00, 0x00}),
         b({0x80, 0x03, 0xAA, 0xBB, 0xCC}), 11},
        {b({0xA0, 0x04, 0x04, 0x02, 0x30, 0x00}), b({0xA0, 0x04, 0x04, 0x02, 0x30, 0x00}), 6},
        {b({0x04, 0x81, 0x02, 0x01, 0x02}), b({0x04, 0x02, 0x01, 0x02}), 5},
        // Bytes after the element are not looked at.
        {b({0x02, 0x01, 0x05, 0xFF, 0xFF}), b({0x02, 0x01, 0x05}), 3},
        // An octet string holding one BER SEQUENCE is normalised; encrypted bytes are not.
        {b({0x04, 0x07, 0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00}),
         b({0x04, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01}), 9},
        {b({0x04, 0x03, 0x30, 0x05, 0x01}), b({0x04, 0x03, 0x30, 0x05, 0x01}), 5},
        // A nested indefinite element inside an indefinite one.
        {b({0x30, 0x80, 0x30, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}),
         b({0x30, 0x04, 0x30, 0x02, 0x05, 0x00}), 10},
        // A high tag number keeps all its bytes.
        {b({0x5F, 0x81, 0x01, 0x81, 0x01, 0x07}), b({0x5F, 0x81, 0x01, 0x01, 0x07}), 6},
    };
    // Each case must convert, give the exact DER and report how many input octets it read.
    for (const Case& c : cases) {
        auto e = ber_to_der_element(c.in);
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->der, c.out);
        EXPECT_EQ(e->consumed, c.consumed);
    }
}

TEST(Ber, LengthsAreShortest) {
    const std::uint8_t tag = 0x04;
    // Builds an octet string of n copies of 0x11; head keeps its first k octets, the tag and
    // length.
    auto with = [&](std::size_t n) {
        return der_encode_element(ByteView(&tag, 1), Bytes(n, 0x11));
    };
    auto head = [&](std::size_t n, std::size_t k) {
        const Bytes e = with(n);
        return Bytes(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(k));
    };
    // 127 fits the short form; 200 = 0xC8 needs one length octet after 0x81; 300 = 0x012C needs
    // two after 0x82, so that element is 1 + 3 + 300 = 304 octets.
    EXPECT_EQ(head(127, 2), b({0x04, 0x7F}));
    EXPECT_EQ(head(200, 3), b({0x04, 0x81, 0xC8}));
    EXPECT_EQ(head(300, 4), b({0x04, 0x82, 0x01, 0x2C}));
    EXPECT_EQ(with(300).size(), 304u);
}

TEST(Ber, NestingIsLimited) {
    // 64 levels convert; one more is refused rather than followed.
    auto nested = [](int depth) {
        // Wraps a NULL in depth indefinite SEQUENCEs, each adding 0x30 0x80 before it and 0x00
        // 0x00 after it.
        Bytes v = b({0x05, 0x00});
        for (int i = 0; i < depth; ++i) {
            Bytes outer = b({0x30, 0x80});
            outer.insert(outer.end(), v.begin(), v.end());
            outer.push_back(0);
            outer.push_back(0);
            v = std::move(outer);
        }
        return v;
    };
    EXPECT_TRUE(ber_to_der_element(nested(64)));
    auto deep = ber_to_der_element(nested(65));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "nesting deeper than 64 levels");
    // A hostile file of nothing but openings fails without exhausting the stack.
    Bytes openings;
    // 100000 unclosed openings make 200000 octets; only the failure is asserted, not its message.
    for (int i = 0; i < 100000; ++i) {
        openings.push_back(0x30);
        openings.push_back(0x80);
    }
    EXPECT_FALSE(ber_to_der_element(openings));
}

TEST(Ber, PfxMacRemoval) {
    // version, authSafe, macData: the third goes; the outer tag becomes SEQUENCE.
    const Bytes pfx = b({0x31, 0x09, 0x02, 0x01, 0x03, 0x30, 0x00, 0x30, 0x02, 0x05, 0x00});
    // The SET tag 0x31 becomes 0x30 and the length drops from 9 to 5 once the four MAC octets 0x30
    // 0x02 0x05 0x00 are cut.
    auto s = strip_pfx_mac(pfx);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, b({0x30, 0x05, 0x02, 0x01, 0x03, 0x30, 0x00}));
    // A PFX of only two elements comes back unchanged.
    const Bytes two = b({0x30, 0x05, 0x02, 0x01, 0x03, 0x30, 0x00});
    EXPECT_EQ(*strip_pfx_mac(two), two);

    // One stray octet after the structure fails the whole conversion.
    auto trailing = pkcs12_ber_to_der(b({0x30, 0x03, 0x02, 0x01, 0x03, 0x00}));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error(), "trailing data after PKCS#12 structure");
}

TEST(Ber, StrictDer) {
    // Only the first input is DER; the others use an indefinite length, a long-form length 0x81
    // 0x02 where the short form fits, or a trailing octet.
    EXPECT_TRUE(is_strict_der(b({0x30, 0x03, 0x02, 0x01, 0x03})));
    EXPECT_FALSE(is_strict_der(b({0x30, 0x80, 0x02, 0x01, 0x03, 0x00, 0x00})));
    EXPECT_FALSE(is_strict_der(b({0x04, 0x81, 0x02, 0x01, 0x02})));
    EXPECT_FALSE(is_strict_der(b({0x30, 0x03, 0x02, 0x01, 0x03, 0x00})));
}

}  // namespace
}  // namespace kestrova::fiscal
