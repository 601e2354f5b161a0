#pragma once
// What fiscal verification reads from an X.509 certificate, in the forms it writes them.
#include <string>

#include <openssl/x509.h>

#include "fiscal/name_text.h"

namespace kestrova::fiscal {

// The name's attributes in encoded order, grouped by RDN.
DistinguishedName name_of(const X509_NAME* name);

// The serial number's content octets as one unsigned big-endian number, in decimal: a first
// octet of 0x80 or more is not a sign.
std::string serial_decimal(const X509* cert);

// notAfter as "Mar  5 12:00:00 2027 +00:00" (English month, day padded with a space).
std::string valid_until_text(const X509* cert);

// Whether the basic constraints mark the certificate as a certificate authority.
bool is_ca_certificate(X509* cert);

// The unsigned big-endian number in `octets`, in decimal ("0" for none or all zeros).
std::string big_endian_decimal(std::string_view octets);

}  // namespace kestrova::fiscal
