/*
 * Rewrites BER-encoded elements as DER for certificate files. read_header measures one element,
 * walking nested elements to find the end of an indefinite length. to_der rebuilds an element from
 * its children up, joins segmented octet strings, and re-encodes every length in shortest form
 * through der_encode_element. Every recursion carries a depth that is checked against
 * ber_max_depth. pkcs12_ber_to_der converts a whole PKCS#12 file and then drops its MAC;
 * is_strict_der tells whether conversion would leave the bytes unchanged.
 */
#include "fiscal/ber.h"

#include <algorithm>
#include <optional>

namespace kestrova::fiscal {

namespace {

constexpr const char* too_deep = "nesting deeper than 64 levels";

Result<BerHeader> read_header(ByteView data, int depth) {
    if (depth > ber_max_depth) return fail(too_deep);
    // Two bytes is the least any element needs: one tag byte and one length byte.
    if (data.size() < 2) return fail("truncated");
    BerHeader h;
    std::size_t pos = 1;
    // Low five bits all set mean a multi-byte tag. Each following byte with its high bit set
    // continues the tag, and the first with it clear ends it; for example, 1F 81 01 is a
    // three-byte tag.
    if ((data[0] & 0x1f) == 0x1f) {
        while (true) {
            if (pos >= data.size()) return fail("truncated");
            if ((data[pos++] & 0x80) == 0) break;
        }
    }
    h.tag.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(pos));
    h.tag_length = pos;
    h.constructed = (data[0] & 0x20) != 0;
    if (pos >= data.size()) return fail("truncated");
    const std::uint8_t l = data[pos++];
    // For an indefinite length, the end is found by skipping whole nested elements until a 00 00
    // pair at an element boundary. Zero bytes inside a child therefore cannot end the parent
    // early.
    if (l == 0x80) {
        const std::size_t start = pos;
        while (true) {
            if (data.size() - pos < 2) return fail("missing end-of-contents");
            if (data[pos] == 0 && data[pos + 1] == 0) {
                h.contents = data.subspan(start, pos - start);
                h.total = pos + 2;
                return h;
            }
            auto nested = read_header(data.subspan(pos), depth + 1);
            if (!nested) return fail(nested.error());
            pos += nested->total;
        }
    }
    std::size_t length = l;
    // Long form takes 1 to 4 big-endian length bytes; for example, 82 01 2C is 300. Non-minimal
    // forms such as 81 05 are accepted here and written back as 05 by der_encode_element.
    if (l & 0x80) {
        const std::size_t n = l & 0x7f;
        if (n < 1 || n > 4 || data.size() - pos < n) return fail("bad length");
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | data[pos++];
    }
    // Compared as a remainder so that a huge length cannot wrap the sum.
    if (length > data.size() - pos) return fail("length beyond data");
    h.contents = data.subspan(pos, length);
    h.total = pos + length;
    return h;
}

Result<DerElement> to_der(ByteView data, int depth);

// Anything that is not exactly one SEQUENCE filling the data, or that fails to convert, comes back
// unchanged. Octet string payloads that are not structures therefore pass through byte for byte.
Bytes contents_to_der(ByteView data, int depth) {
    if (data.empty() || data[0] != 0x30) return Bytes(data.begin(), data.end());
    auto h = read_header(data, depth);
    if (!h || h->total != data.size()) return Bytes(data.begin(), data.end());
    auto e = to_der(data, depth);
    if (!e) return Bytes(data.begin(), data.end());
    return std::move(e->der);
}

void append(Bytes& out, ByteView part) {
    out.insert(out.end(), part.begin(), part.end());
}

// The joined contents of primitive 0x04 children, or nothing when the contents are not only
// such children (or hold none).
std::optional<Bytes> joined_octet_segments(ByteView contents, int depth) {
    Bytes joined;
    std::size_t pos = 0;
    bool any = false;
    while (pos < contents.size()) {
        auto h = read_header(contents.subspan(pos), depth);
        // A multi-byte tag, another tag, or a constructed 0x24 child refuses the whole join.
        if (!h || h->tag_length != 1 || h->tag[0] != 0x04) return std::nullopt;
        append(joined, h->contents);
        pos += h->total;
        any = true;
    }
    if (!any) return std::nullopt;
    return joined;
}

Result<DerElement> to_der(ByteView data, int depth) {
    if (depth > ber_max_depth) return fail(too_deep);
    auto hr = read_header(data, depth);
    if (!hr) return fail(hr.error());
    const BerHeader& h = *hr;
    // Multi-byte tags get -1, so they never match the special cases below and take the generic
    // path.
    const int t = h.tag_length == 1 ? h.tag[0] : -1;
    DerElement out;
    out.consumed = h.total;

    // Constructed OCTET STRING: its segments are concatenated and written as one primitive 0x04.
    // For example, 24 80 04 01 AA 04 01 BB 00 00 becomes 04 02 AA BB.
    if (t == 0x24) {
        Bytes joined;
        std::size_t pos = 0;
        while (pos < h.contents.size()) {
            ByteView rest = h.contents.subspan(pos);
            auto seg = read_header(rest, depth + 1);
            if (!seg) return fail(seg.error());
            if (seg->constructed) {
                auto conv = to_der(rest, depth + 1);
                if (!conv) return fail(conv.error());
                // After conversion a nested constructed segment is a primitive 0x04, so its header
                // yields the joined bytes to append.
                auto ch = read_header(conv->der, depth + 1);
                if (!ch) return fail(ch.error());
                append(joined, ch->contents);
            } else {
                append(joined, seg->contents);
            }
            pos += seg->total;
        }
        const std::uint8_t tag = 0x04;
        // The joined payload also goes through contents_to_der, so a SEQUENCE carried inside it is
        // normalised as well.
        out.der = der_encode_element(ByteView(&tag, 1), contents_to_der(joined, depth + 1));
        return out;
    }
    if (t == 0x04) {
        out.der = der_encode_element(h.tag, contents_to_der(h.contents, depth + 1));
        return out;
    }
    // A constructed [0] made only of octet string segments becomes a primitive [0] (0x80) when the
    // joined bytes are not one SEQUENCE. For example, A0 80 04 02 AA BB 04 01 CC 00 00 gives 80 03
    // AA BB CC. A single SEQUENCE falls through to the generic case.
    if (t == 0xA0) {
        if (auto joined = joined_octet_segments(h.contents, depth + 1)) {
            auto inner = read_header(*joined, depth + 1);
            const bool one_sequence =
                !joined->empty() && (*joined)[0] == 0x30 && inner && inner->total == joined->size();
            if (!one_sequence) {
                const std::uint8_t tag = 0x80;
                out.der = der_encode_element(ByteView(&tag, 1), *joined);
                return out;
            }
        }
    }
    // Each child is converted in order and the parent gets a fresh minimal length. consumed steps
    // over the child's original BER size, which can differ from its DER size.
    if (h.constructed) {
        Bytes children;
        std::size_t pos = 0;
        while (pos < h.contents.size()) {
            auto child = to_der(h.contents.subspan(pos), depth + 1);
            if (!child) return fail(child.error());
            append(children, child->der);
            pos += child->consumed;
        }
        out.der = der_encode_element(h.tag, children);
        return out;
    }
    out.der = der_encode_element(h.tag, h.contents);
    return out;
}

}  // namespace

Result<BerHeader> ber_read_header(ByteView data) {
    return read_header(data, 0);
}

Result<DerElement> ber_to_der_element(ByteView data) {
    return to_der(data, 0);
}

Bytes ber_to_der_contents(ByteView data) {
    return contents_to_der(data, 0);
}

Bytes der_encode_element(ByteView tag, ByteView contents) {
    Bytes out(tag.begin(), tag.end());
    const std::size_t n = contents.size();
    // Lengths under 128 take one byte. Longer ones take a count byte 0x80|k followed by k
    // big-endian bytes; for example, 300 gives 82 01 2C.
    if (n < 128) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        int octets = 0;
        for (std::size_t v = n; v != 0; v >>= 8) ++octets;
        out.push_back(static_cast<std::uint8_t>(0x80 | octets));
        for (int i = octets - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    append(out, contents);
    return out;
}

Result<Bytes> strip_pfx_mac(ByteView der) {
    auto outer = ber_read_header(der);
    if (!outer) return fail(outer.error());
    Bytes kept;
    std::size_t pos = 0;
    // Only the version and authSafe are kept. The conversion rewrites the bytes the MAC was
    // computed over, so a kept macData would no longer match.
    for (int taken = 0; taken < 2 && pos < outer->contents.size(); ++taken) {
        auto h = ber_read_header(outer->contents.subspan(pos));
        if (!h) return fail(h.error());
        append(kept, outer->contents.subspan(pos, h->total));
        pos += h->total;
    }
    const std::uint8_t tag = 0x30;
    return der_encode_element(ByteView(&tag, 1), kept);
}

Result<Bytes> pkcs12_ber_to_der(ByteView file) {
    auto e = ber_to_der_element(file);
    if (!e) return fail(e.error());
    // Bytes after the element would otherwise be dropped silently by the conversion.
    if (e->consumed != file.size()) return fail("trailing data after PKCS#12 structure");
    return strip_pfx_mac(e->der);
}

bool is_strict_der(ByteView data) {
    auto e = ber_to_der_element(data);
    // Conversion must consume all input and reproduce it exactly. Any indefinite or long length,
    // segmentation, or non-DER SEQUENCE inside an octet string changes the bytes and gives false.
    return e && e->consumed == data.size() && std::ranges::equal(e->der, data);
}

}  // namespace kestrova::fiscal
