#pragma once
// BER to DER for certificate files: some PKCS#12 exports use indefinite lengths, segmented octet
// strings and needlessly long lengths, which a strict DER reader refuses. Bytes only; every
// length is checked against the data before it is used, and nesting is limited.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "json/result.h"

namespace kestrova::fiscal {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Deepest nesting of elements the conversion follows; deeper input is refused.
inline constexpr int ber_max_depth = 64;

struct BerHeader {
    Bytes tag;  // identifier octets (one, or more in the high-tag-number form)
    std::size_t tag_length = 0;
    ByteView contents;      // for an indefinite length: up to the end-of-contents octets
    std::size_t total = 0;  // bytes of the whole element, end-of-contents included
    bool constructed = false;
};

struct DerElement {
    Bytes der;
    std::size_t consumed = 0;  // input bytes the element took
};

// The header of the element at the start of `data`: "truncated", "bad length",
// "length beyond data" or "missing end-of-contents" when it does not read.
Result<BerHeader> ber_read_header(ByteView data);

// The DER form of the element at the start of `data`; bytes after it are not looked at.
Result<DerElement> ber_to_der_element(ByteView data);

// Octet string content holding exactly one SEQUENCE, normalised; anything else unchanged.
Bytes ber_to_der_contents(ByteView data);

// Tag bytes, the shortest DER length, contents.
Bytes der_encode_element(ByteView tag, ByteView contents);

// A PFX without its third element (macData), always under the outer tag SEQUENCE.
Result<Bytes> strip_pfx_mac(ByteView der);

// A whole file as one element converted to DER, then its MAC removed ("trailing data after
// PKCS#12 structure" when the element does not cover the file).
Result<Bytes> pkcs12_ber_to_der(ByteView file);

// True when `data` is exactly one element already in the DER form the conversion produces.
bool is_strict_der(ByteView data);

}  // namespace kestrova::fiscal
