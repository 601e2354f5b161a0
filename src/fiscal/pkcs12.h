#pragma once
// Reading a PKCS#12 file: its key entries, each a private key with its certificate chain.
// The bags are walked here rather than through PKCS12_parse, so that a file without a MAC still
// opens with its password, entries keep their friendly names and their order is ours.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fiscal/ber.h"
#include "json/result.h"

namespace kestrova::fiscal {

struct KeyEntry {
    std::string name;  // friendly name, or the certificate's subject in plain form
    Bytes pkcs8;       // the private key as a DER PKCS#8 PrivateKeyInfo
    // The key's own certificate first, then the file's other certificates.
    std::vector<std::shared_ptr<X509>> chain;
};

struct Pkcs12Options {
    // Refuse anything but the DER form (a BER file reads as a DER decoding failure).
    bool strict_der = true;
};

// The key entries of a PKCS#12 file in byte order of their names; the MAC is checked when the
// file carries one. Errors read as the kind and, for some kinds, the cause in parentheses:
// "MAC mismatch (MAC mismatch)", "DER decoding failure (length beyond data)", …
Result<std::vector<KeyEntry>> read_pkcs12(ByteView file, std::string_view password,
                                          Pkcs12Options options = {});

}  // namespace kestrova::fiscal
